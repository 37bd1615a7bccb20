// Settings of the CI flows (`ci`, `refresh`): environment variables, first topped up from the
// JSON object in VELLUMARK_VARS.
#pragma once
#include <optional>
#include <string>

#include "cli/command_args.hpp"
#include "foundation/logger.hpp"

namespace vellumark::cli {

// Where `--github-token` and `--token` come from when not given as options.
inline constexpr const char* GITHUB_TOKEN_VARIABLE = "GITHUB_TOKEN";
inline constexpr const char* CLOUD_TOKEN_VARIABLE = "VELLUMARK_TOKEN";

// Makes the three tokens of the CI flows (GitHub, cloud, log intake) the program's own secrets,
// under their variable names and by value whatever name they came under: no child gets them,
// and text sent to GitHub or the log intake has them masked. Called first thing.
void protect_ci_secrets(const CiArgs& args);

// Sets every member of VELLUMARK_VARS ("{}" when unset) as an environment variable, in
// document order, replacing earlier values. Throws when it is not a JSON object of texts. A token
// set this way is protected too.
void apply_vellumark_vars();

// The variable's value; unset and empty are the same: nothing.
std::optional<std::string> setting(const char* name);

// The variable's value; when it is unset or empty, logs "<name> environment variable not set"
// at error level and throws the same text.
std::string required_setting(const char* name, foundation::Logger& logger);

} // namespace vellumark::cli
