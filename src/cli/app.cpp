/*
 * Collects the words after the program name, parses them, then prints the version or help or runs
 * the chosen handler with its parsed values. A UsageError ends the process with USAGE_ERROR_STATUS
 * whether the parser or the handler raised it. Any other exception is reported on standard error
 * after standard output is flushed, and gives status 1.
 */
#include "cli/app.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "cli/arg_parser.hpp"
#include "cli/error_report.hpp"

namespace vellumark::cli {

int run_app(int argc, const char* const* argv, const char* version) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i)
    words.emplace_back(argv[i]);
  ParsedCommandLine parsed;
  try {
    parsed = parse_command_line(words);
  } catch (const UsageError& e) {
    std::fputs(e.what(), stderr);
    return USAGE_ERROR_STATUS;
  }
  switch (parsed.outcome) {
  case ParsedCommandLine::Outcome::Version:
    std::printf("Vellumark CLI Version: %s\n", version);
    return 0;
  case ParsedCommandLine::Outcome::Help:
    std::fputs(parsed.help_text.c_str(), stdout);
    return 0;
  case ParsedCommandLine::Outcome::Run:
    break;
  }
  try {
    parsed.command->run(parsed.command->params, std::move(parsed.values));
  } catch (const UsageError& e) {
    // Options that the table accepts one by one but a handler rejects together.
    std::fputs(e.what(), stderr);
    return USAGE_ERROR_STATUS;
  } catch (const std::exception& e) {
    // Standard output is flushed first, so the handler's printed output comes before the error
    // report when both streams share a terminal.
    std::fflush(stdout);
    std::fputs(plain_error_report(e).c_str(), stderr);
    return 1;
  } catch (...) {
    std::fflush(stdout);
    std::fputs("Error: unknown error\n", stderr);
    return 1;
  }
  return 0;
}

} // namespace vellumark::cli
