// What to tell the caller when the dbt that --version asks for is not the dbt that is there:
// what was asked, what was found, and where it was looked for.
#pragma once
#include <optional>
#include <string>

#include "foundation/dialect.hpp"
#include "project/bridge_client.hpp"

namespace vellumark::project {

// For an in-process run whose runner could not be loaded (`bridge` may have died or never
// started). Begins with "dbt 1.5 runner not installed".
std::string missing_runner_message(foundation::DBTVersion asked, BridgeClient& bridge);

// For a dbt executable that could not be started.
std::string missing_executable_message(foundation::DBTVersion asked);

// The message when the dbt executable on PATH is dbt 1.5 or later, which takes other global
// flags than the dbt before 1.5 that `asked` names; nullopt when it is not (or cannot tell).
std::optional<std::string> executable_mismatch_message(foundation::DBTVersion asked);

} // namespace vellumark::project
