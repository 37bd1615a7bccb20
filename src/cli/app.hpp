// The process entry of the program: parses the command line, runs one handler and decides the
// exit status from how the run ended.
#pragma once

namespace vellumark::cli {

// Returns the process's exit status: 0 when a handler returned, --version or a help page; 1
// when an error escaped the handler (reported on standard error); 2 for a usage error.
// `version` is the program version shown by --version.
int run_app(int argc, const char* const* argv, const char* version);

} // namespace vellumark::cli
