// The command table: every command of the program with its parameters and parsing settings,
// kept as data so that parsing, help pages and tests read the same source. Each parameter row
// names the field of the command's argument struct that receives it; that field's member
// initialiser is the parameter's default (command_args.hpp), stated nowhere else.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark::cli {

enum class ParamKind {
  Positional, // the list of node ids: every positional word, at least one
  Option,     // --name VALUE
  Flag,       // --name / --no-name
  Context,    // the invocation context (extra words of a pass-through command)
};

enum class ValueType { Text, Integer, Boolean, Dialect, Version, OptionalText, TextList };

// Extra checks on an option's text, beyond its type.
enum class Check { None, DigitsOnly, UsageKinds };

// One parameter's value as the command line gave it, after its checks.
struct ParsedValue {
  std::optional<std::string> text = {}; // Text, OptionalText, Dialect, Version (as given)
  std::int64_t integer = 0;
  bool boolean = false;
  std::vector<std::string> list = {}; // TextList, node ids, pass-through words
};

struct ParamSpec {
  std::string_view name; // the handler's parameter name; the option name follows from it
  ParamKind kind = ParamKind::Option;
  ValueType type = ValueType::Text;
  bool required = false;
  std::string_view help = {};
  // Environment variable read when the option is absent (secrets kept off the command line).
  std::string_view env_fallback = {};
  Check check = Check::None;
  // Set by the binding helpers (command_binding.hpp): moves the value into its field of the
  // argument struct whose type `args_type` identifies, and reads the value that the field holds
  // in a value-initialised struct, which an optional parameter left out takes.
  void (*store)(void* args, ParsedValue&& value) = nullptr;
  ParsedValue (*default_value)() = nullptr;
  const void* args_type = nullptr;
};

struct CommandSpec {
  std::string_view handler_name; // the command name is this with "_" turned into "-"
  std::span<const ParamSpec> params;
  // Fills the handler's argument struct from `values` (one per parameter, in table order) and
  // calls the handler.
  void (*run)(std::span<const ParamSpec> params, std::vector<ParsedValue>&& values);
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
