/*
 * Builds the three-field JSON envelope and writes it as one line on standard output, encoding NaN
 * and infinity as null. print_protected builds and encodes the answer inside a try block and swaps
 * in an error envelope on any exception. print_streamed protects only its prepare step, then
 * writes the envelope's fixed opening and closing text around the payload writer's output.
 */
#include "cli/envelope.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "cli/error_report.hpp"
#include "foundation/json_writer.hpp"

namespace vellumark::cli {

using foundation::Json;

Json make_envelope(bool success, Json stdout_payload, std::string_view stderr_text) {
  return Json::object(
      {{"success", success}, {"stdout", std::move(stdout_payload)}, {"stderr", stderr_text}});
}

Json error_envelope(std::string_view message) {
  return make_envelope(false, "", message);
}

namespace {

// Only nonfinite_as_null is changed from the defaults. Every encoding path here uses these
// options, so streamed and built envelopes encode values the same way.
foundation::DumpsOptions envelope_options() {
  foundation::DumpsOptions options;
  options.nonfinite_as_null = true;
  return options;
}

void write_stdout(std::string_view text) {
  // A short write throws system_error carrying the errno of the failed write.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    throw std::system_error(errno, std::generic_category(), "cannot write standard output");
  }
}

} // namespace

std::string encode_envelope(const Json& envelope) {
  return foundation::dumps(envelope, envelope_options());
}

void append_encoded(foundation::TextSink& out, const Json& value) {
  // Appends to the sink's buffer and lets maybe_flush decide whether to write it out.
  foundation::dumps_append(out.text(), value, envelope_options());
  out.maybe_flush();
}

void write_line(const std::string& encoded) {
  write_stdout(encoded + "\n");
}

void print_protected(const std::function<Json()>& answer) {
  std::string line;
  try {
    // Encoding sits inside the try block, so an encoding error also becomes an error envelope. The
    // write itself is outside the try block.
    line = encode_envelope(answer());
  } catch (const std::exception& e) {
    line = encode_envelope(error_envelope(error_message(e)));
  } catch (...) {
    line = encode_envelope(error_envelope("unknown error"));
  }
  write_line(line);
}

void print_streamed(const std::function<PayloadWriter()>& prepare) {
  PayloadWriter payload;
  try {
    payload = prepare();
  } catch (const std::exception& e) {
    write_line(encode_envelope(error_envelope(error_message(e))));
    return;
  } catch (...) {
    write_line(encode_envelope(error_envelope("unknown error")));
    return;
  }
  // The same bytes as make_envelope(true, payload, "") encoded.
  foundation::TextSink out(write_stdout);
  out.text() += R"({"success": true, "stdout": )";
  payload(out);
  out.text() += R"(, "stderr": ""})";
  out.text() += '\n';
  out.flush();
}

} // namespace vellumark::cli
