// Settings of the CI flows (`ci`, `refresh`): environment variables, first topped up from the
// JSON object in VELLUMARK_VARS.
#pragma once
#include <optional>
#include <string>

#include "foundation/logger.hpp"

namespace vellumark::cli {

// Sets every member of VELLUMARK_VARS ("{}" when unset) as an environment variable, in
// document order, replacing earlier values. Throws when it is not a JSON object of texts.
void apply_vellumark_vars();

// The variable's value; unset and empty are the same: nothing.
std::optional<std::string> setting(const char* name);

// The variable's value; when it is unset or empty, logs "<name> environment variable not set"
// at error level and throws the same text.
std::string required_setting(const char* name, foundation::Logger& logger);

} // namespace vellumark::cli
