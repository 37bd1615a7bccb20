// The program's own secrets: the tokens it was given to talk to GitHub, the cloud service and the
// log intake. They never reach a child process (whose code may come from a pull request), and
// text sent to an outside service has them masked.
//
// Registered once at start by the commands that take tokens; read by the child runner and the
// clients. Registration is for the life of the process.
#pragma once
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

inline constexpr std::string_view SECRET_MASK = "***";

// A variable that holds a secret: children never see it, whatever its value.
void add_secret_variable(std::string name);
// A secret value: children see no variable holding it, and mask_secrets hides it. Empty values
// are ignored.
void add_secret_value(std::string value);

// True when a child must not get this variable.
bool is_secret_variable(std::string_view name, std::string_view value);

// `text` with every secret value, as it stands and percent-encoded, replaced by SECRET_MASK.
std::string mask_secrets(std::string text);
// The same for every text inside a JSON document (keys stay as they are).
Json mask_secrets(Json document);

} // namespace vellumark::foundation
