#include "cli/envelope.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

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

} // namespace vellumark::cli
