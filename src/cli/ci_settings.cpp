/*
 * Reads the CI flows' settings from the environment and marks their tokens as secrets.
 * apply_vellumark_vars copies VELLUMARK_VARS members into the environment, then marks the token
 * variables again, because their values may have just changed. setting treats unset and empty
 * alike, and required_setting logs and throws on both.
 */
#include "cli/ci_settings.hpp"

#include <cstdlib>

#include "foundation/error.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/secrets.hpp"

namespace vellumark::cli {

namespace {

constexpr const char* VARS_VARIABLE = "VELLUMARK_VARS";
constexpr const char* TOKEN_VARIABLES[] = {GITHUB_TOKEN_VARIABLE, CLOUD_TOKEN_VARIABLE,
                                           foundation::LOGTAIL_TOKEN_VARIABLE};

void protect_token_variables() {
  for (const char* name : TOKEN_VARIABLES) {
    foundation::add_secret_variable(name);
    // The name is marked even when unset; its value is marked only when present.
    if (const char* value = std::getenv(name); value != nullptr) {
      foundation::add_secret_value(value);
    }
  }
}

} // namespace

void protect_ci_secrets(const CiArgs& args) {
  protect_token_variables();
  foundation::add_secret_value(args.github_token);
  foundation::add_secret_value(args.token);
}

void apply_vellumark_vars() {
  const char* text = std::getenv(VARS_VARIABLE);
  foundation::Json vars = foundation::parse_json(text != nullptr ? text : "{}");
  if (!vars.is_object()) {
    throw foundation::VellumarkError("VELLUMARK_VARS must be a JSON object");
  }
  for (const auto& [name, value] : vars.as_object()) {
    if (!value.is_string()) {
      throw foundation::VellumarkError("VELLUMARK_VARS member " + name + " must be a text");
    }
    // An empty name, '=' or an embedded NUL would make setenv fail or set a different variable.
    if (name.empty() || name.find('=') != std::string::npos ||
        name.find('\0') != std::string::npos) {
      throw foundation::VellumarkError("VELLUMARK_VARS member name is not a variable name: \"" +
                                       name + "\"");
    }
    ::setenv(name.c_str(), value.str().c_str(), 1);
  }
  // Run again because the loop above may have replaced token values, and the new values must be
  // masked too.
  protect_token_variables();
  // Its members are in the environment now; a copy holding a token must not reach children.
  for (const auto& [name, value] : vars.as_object()) {
    // Any one secret member is enough to mark the whole VELLUMARK_VARS variable as secret.
    if (foundation::is_secret_variable(name, value.as_string())) {
      foundation::add_secret_variable(VARS_VARIABLE);
    }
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
