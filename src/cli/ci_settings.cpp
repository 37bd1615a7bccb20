#include "cli/ci_settings.hpp"

#include <cstdlib>

#include "foundation/error.hpp"
#include "foundation/json_reader.hpp"

namespace vellumark::cli {

void apply_vellumark_vars() {
  const char* text = std::getenv("VELLUMARK_VARS");
  foundation::Json vars = foundation::parse_json(text != nullptr ? text : "{}");
  if (!vars.is_object()) {
    throw foundation::VellumarkError("VELLUMARK_VARS must be a JSON object");
  }
  for (const auto& [name, value] : vars.as_object()) {
    if (!value.is_string()) {
      throw foundation::VellumarkError("VELLUMARK_VARS member " + name + " must be a text");
    }
    if (name.empty() || name.find('=') != std::string::npos ||
        name.find('\0') != std::string::npos) {
      throw foundation::VellumarkError("VELLUMARK_VARS member name is not a variable name: \"" +
                                       name + "\"");
    }
    ::setenv(name.c_str(), value.str().c_str(), 1);
  }
}

std::optional<std::string> setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

std::string required_setting(const char* name, foundation::Logger& logger) {
  std::optional<std::string> value = setting(name);
  if (!value) {
    std::string message = std::string(name) + " environment variable not set";
    logger.error(message);
    throw foundation::VellumarkError(message);
  }
  return *value;
}

} // namespace vellumark::cli
