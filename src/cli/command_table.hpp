// The command table: every command of the program with its parameters, defaults and parsing
// settings, kept as data so that parsing, help pages and tests read the same source.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace vellumark::cli {

class CommandArgs;

enum class ParamKind {
  Positional, // the list of node ids: every positional word, at least one
  Option,     // --name VALUE
  Flag,       // --name / --no-name
  Context,    // the invocation context (extra words of a pass-through command)
};

enum class ValueType { Text, Integer, Boolean, Dialect, Version, OptionalText, TextList };

// Extra checks on an option's text, beyond its type.
enum class Check { None, DigitsOnly };

struct ParamSpec {
  std::string_view name; // the handler's parameter name; the option name follows from it
  ParamKind kind;
  ValueType type;
  bool required = false;
  // Default as text ("" for none); booleans "true"/"false", integers in decimal.
  std::string_view default_text = {};
  std::string_view help = {};
  // Environment variable read when the option is absent (secrets kept off the command line).
  std::string_view env_fallback = {};
  Check check = Check::None;
};

using Handler = void (*)(const CommandArgs&);

struct CommandSpec {
  std::string_view handler_name; // the command name is this with "_" turned into "-"
  Handler handler;
  std::span<const ParamSpec> params;
  bool pass_through = false;
  bool help_option = true;
};

// The fourteen commands, in registration order.
std::span<const CommandSpec> command_table();

// Option name of a parameter: "--" and the name with "_" turned into "-".
std::string option_name(std::string_view param_name);
std::string command_name(std::string_view handler_name);

const CommandSpec* find_command(std::string_view name);

} // namespace vellumark::cli
