// Turns the process's words into the named command and its typed arguments, following the
// command table: exact option names, --flag/--no-flag pairs, repeatable list options,
// pass-through of undeclared words, an eager application --version.
#pragma once
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_table.hpp"

namespace vellumark::cli {

// A command line that the table rejects; what() is the whole report for standard error.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

inline constexpr int USAGE_ERROR_STATUS = 2;

struct ParsedCommandLine {
  enum class Outcome { Run, Version, Help };
  Outcome outcome = Outcome::Run;
  const CommandSpec* command = nullptr; // for Run, and for Help of one command
  std::vector<ParsedValue> values;      // for Run: one per parameter of the command, in order
  std::string help_text;                // for Help
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// Throws the UsageError of `command` (nullptr: of the program) with `message`, as the parser
// reports a rejected command line.
[[noreturn]] void usage_error(const CommandSpec* command, const std::string& message);

// Reads the process environment.
std::optional<std::string> process_env(std::string_view name);

// `words` excludes the program name. Throws UsageError.
ParsedCommandLine parse_command_line(std::span<const std::string> words,
                                     const EnvLookup& env = process_env);

std::string app_help();
std::string command_help(const CommandSpec& command);

} // namespace vellumark::cli
