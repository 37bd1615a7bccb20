// pip of the environment that holds dbt, run as child processes of that environment's own
// interpreter, so that every test and change lands in the same environment.
#pragma once
#include <string>
#include <vector>

#include "foundation/process.hpp"

namespace vellumark::project {

// Runs `<python> -m pip <args...>` with the interpreter that the dbt bridge uses and waits for it,
// without a time limit. Standard error is captured only when asked; otherwise it goes to this
// program's standard error (and the result's text is empty). Throws when the interpreter cannot
// be started.
foundation::ProcessResult run_pip(const std::vector<std::string>& args, bool capture_stderr = true);

} // namespace vellumark::project
