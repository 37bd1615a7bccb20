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

std::string encode_envelope(const Json& envelope) {
  foundation::DumpsOptions options;
  options.nonfinite_as_null = true;
  return foundation::dumps(envelope, options);
}

void write_line(const std::string& encoded) {
  std::string line = encoded + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
    throw std::system_error(errno, std::generic_category(), "cannot write standard output");
  }
}

void print_protected(const std::function<Json()>& answer) {
  std::string line;
  try {
    line = encode_envelope(answer());
  } catch (const std::exception& e) {
    line = encode_envelope(error_envelope(error_message(e)));
  } catch (...) {
    line = encode_envelope(error_envelope("unknown error"));
  }
  write_line(line);
}

} // namespace vellumark::cli
