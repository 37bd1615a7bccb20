/*
 * Parses the command line against the command table. Leading --version and --help are handled,
 * then the command name is found, then parse_command scans the remaining words into per-parameter
 * raw slots, positionals and pass-through extras. After the scan each parameter is filled in
 * declaration order: context parameters get the extras, the positional gets the node ids, and
 * options and flags go through convert, which applies environment fallbacks, defaults and checks.
 * Every failure goes through usage_error. The help pages are built from the same specs.
 */
#include "cli/arg_parser.hpp"

#include <charconv>
#include <cstdlib>

#include "foundation/dialect.hpp"
#include "lineage/usage_kinds.hpp"

namespace vellumark::cli {
namespace {

constexpr std::string_view PROGRAM = "vellumark";

// The command form adds NODE_ID... for each positional parameter and [ARGS]... when unknown words
// pass through.
std::string usage_line(const CommandSpec* command) {
  if (command == nullptr)
    return std::string("Usage: ") + std::string(PROGRAM) + " [OPTIONS] COMMAND [ARGS]...";
  std::string line = std::string("Usage: ") + std::string(PROGRAM) + " " +
                     command_name(command->handler_name) + " [OPTIONS]";
  for (const auto& p : command->params) {
    if (p.kind == ParamKind::Positional)
      line += " NODE_ID...";
  }
  if (command->pass_through)
    line += " [ARGS]...";
  return line;
}

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// The allowed texts of a dialect or version option, in table order; empty for any other type.
std::vector<std::string_view> choices(ValueType type) {
  std::vector<std::string_view> out;
  if (type == ValueType::Dialect) {
    for (auto d : foundation::ALL_DBT_DIALECTS)
      out.push_back(foundation::to_string(d));
  } else if (type == ValueType::Version) {
    for (auto v : foundation::ALL_DBT_VERSIONS)
      out.push_back(foundation::to_string(v));
  }
  return out;
}

// An optional leading "+" is dropped, then all of the rest must be consumed as an integer. So "+5"
// gives 5 and "-3" gives -3, while "", "+", "++5" and "12x" fail.
bool parse_integer(std::string_view text, std::int64_t& out) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+')
    digits.remove_prefix(1);
  if (digits.empty())
    return false;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, out);
  return ec == std::errc() && ptr == end && (digits.front() != '+' && digits.front() != ' ');
}

// What the scan collected for one parameter before conversion.
struct Raw {
  std::vector<std::string> values; // options in order given; the last counts unless a list
  // Set when the flag appears; the last occurrence wins, true for the plain name and false for the
  // "--no-" form.
  std::optional<bool> flag;
};

// A flag also matches its name with the leading "--" replaced by "--no-", so "--defer" also
// matches "--no-defer"; `negative` reports which form matched.
const ParamSpec* find_option(const CommandSpec& command, std::string_view word, bool& negative) {
  for (const auto& p : command.params) {
    if (p.kind == ParamKind::Option && option_name(p.name) == word) {
      negative = false;
      return &p;
    }
    if (p.kind == ParamKind::Flag) {
      std::string name = option_name(p.name);
      if (word == name) {
        negative = false;
        return &p;
      }
      if (word == "--no-" + name.substr(2)) {
        negative = true;
        return &p;
      }
    }
  }
  return nullptr;
}

ParsedValue convert(const CommandSpec& command, const ParamSpec& p, const Raw& raw,
                    const EnvLookup& env) {
  ParsedValue value;
  const std::string opt = option_name(p.name);
  switch (p.type) {
  case ValueType::Boolean:
    // A flag takes its last occurrence or else its default. A list keeps every occurrence and uses
    // no environment or default, so an absent list is empty.
    value.boolean = raw.flag ? *raw.flag : p.default_value().boolean;
    return value;
  case ValueType::TextList:
    for (const std::string& word : raw.values) {
      // A usage-kinds list rejects any word that is not a filter word and names that word.
      if (p.check == Check::UsageKinds && !lineage::is_filter_word(word)) {
        usage_error(&command, "Invalid value for " + quoted(opt) + ": " + quoted(word) +
                                  " is not one of " + lineage::filter_words_text() + ".");
      }
    }
    value.list = raw.values;
    return value;
  default:
    break;
  }
  // A single-value option takes its last occurrence. Otherwise a non-empty environment variable is
  // used; an empty one counts as unset.
  std::optional<std::string> text;
  if (!raw.values.empty()) {
    text = raw.values.back();
  } else if (!p.env_fallback.empty()) {
    if (auto from_env = env(p.env_fallback); from_env && !from_env->empty())
      text = from_env;
  }
  // With no text, a required option fails; otherwise its default is returned without any check.
  if (!text) {
    if (p.required)
      usage_error(&command, "Missing option " + quoted(opt) + ".");
    return p.default_value();
  }
  switch (p.type) {
  case ValueType::Integer:
    if (!parse_integer(*text, value.integer)) {
      usage_error(&command, "Invalid value for " + quoted(opt) + ": " + quoted(*text) +
                                " is not a valid integer.");
    }
    break;
  case ValueType::Dialect:
  case ValueType::Version: {
    // The value must exactly equal one choice; the error lists every choice, quoted and
    // comma-separated.
    auto allowed = choices(p.type);
    bool ok = false;
    std::string listed;
    for (auto c : allowed) {
      ok = ok || c == *text;
      listed += (listed.empty() ? "" : ", ") + quoted(c);
    }
    if (!ok) {
      usage_error(&command, "Invalid value for " + quoted(opt) + ": " + quoted(*text) +
                                " is not one of " + listed + ".");
    }
    value.text = text;
    break;
  }
  default:
    // DigitsOnly rejects empty text and any non-digit, so "-1" and "1.5" fail.
    if (p.check == Check::DigitsOnly &&
        (text->empty() || text->find_first_not_of("0123456789") != std::string::npos)) {
      usage_error(&command, "Invalid value for " + quoted(opt) + ": " + quoted(*text) +
                                " must contain digits only.");
    }
    value.text = text;
    break;
  }
  return value;
}

ParsedCommandLine parse_command(const CommandSpec& command, std::span<const std::string> words,
                                const EnvLookup& env) {
  // The raw slots run parallel to command.params; index_of maps a parameter pointer to its slot.
  std::vector<Raw> raw(command.params.size());
  std::vector<std::string> positionals;
  std::vector<std::string> extra;
  bool help = false;
  bool only_positionals = false;
  // If several positional parameters were declared, only the last one found would receive the
  // words.
  const ParamSpec* positional = nullptr;
  for (const auto& p : command.params) {
    if (p.kind == ParamKind::Positional)
      positional = &p;
  }
  auto index_of = [&](const ParamSpec* p) {
    return static_cast<std::size_t>(p - command.params.data());
  };

  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A lone "-" is not option-like and counts as a positional word; after "--", every word does.
    bool is_option_like = !only_positionals && word.size() > 1 && word[0] == '-';
    if (!is_option_like) {
      // The positional parameter takes such words before pass-through extras can.
      if (positional != nullptr) {
        positionals.push_back(word);
      } else if (command.pass_through) {
        extra.push_back(word);
      } else {
        usage_error(&command, "Got unexpected extra argument (" + word + ")");
      }
      continue;
    }
    if (word == "--") {
      only_positionals = true;
      continue;
    }
    // --help is recognised only when the command has a help option; otherwise it goes through the
    // option lookup like any other word.
    if (word == "--help" && command.help_option) {
      help = true;
      continue;
    }
    std::string_view name = word;
    std::optional<std::string> attached;
    // "--name=value" splits at the first "=". A single-dash word is never split.
    if (auto eq = word.find('='); eq != std::string::npos && word.rfind("--", 0) == 0) {
      name = std::string_view(word).substr(0, eq);
      attached = word.substr(eq + 1);
    }
    bool negative = false;
    const ParamSpec* p = find_option(command, name, negative);
    if (p == nullptr) {
      // A pass-through command keeps an unknown option word whole, including any attached value.
      if (command.pass_through) {
        extra.push_back(word);
        continue;
      }
      usage_error(&command, "No such option: " + std::string(name));
    }
    Raw& slot = raw[index_of(p)];
    if (p->kind == ParamKind::Flag) {
      // A flag rejects an attached value such as "--defer=true".
      if (attached)
        usage_error(&command, "Option " + quoted(name) + " does not take a value.");
      slot.flag = !negative;
      continue;
    }
    if (attached) {
      slot.values.push_back(*attached);
    } else if (i + 1 < words.size()) {
      slot.values.push_back(words[++i]);
    } else {
      usage_error(&command, "Option " + quoted(name) + " requires an argument.");
    }
  }

  ParsedCommandLine result;
  result.command = &command;
  // Help returns before conversion, so missing or invalid options are not reported when --help is
  // given, although errors from the scan still are.
  if (help) {
    result.outcome = ParsedCommandLine::Outcome::Help;
    result.help_text = command_help(command);
    return result;
  }
  result.values.resize(command.params.size());
  for (std::size_t i = 0; i < command.params.size(); ++i) {
    const ParamSpec& p = command.params[i];
    if (p.kind == ParamKind::Context) {
      // Context parameters receive all pass-through extras.
      result.values[i].list = extra;
    } else if (p.kind == ParamKind::Positional) {
      // The positional parameter needs at least one node id.
      if (positionals.empty())
        usage_error(&command, "Missing argument 'NODE_ID...'.");
      result.values[i].list = positionals;
    } else {
      result.values[i] = convert(command, p, raw[i], env);
    }
  }
  return result;
}

// The placeholder after an option name: choice lists are joined with "|", flags have none, and
// other options show TEXT.
std::string metavar(const ParamSpec& p) {
  switch (p.type) {
  case ValueType::Integer:
    return " INTEGER";
  case ValueType::Dialect:
  case ValueType::Version: {
    std::string out = " [";
    bool first = true;
    for (auto c : choices(p.type)) {
      out += (first ? "" : "|") + std::string(c);
      first = false;
    }
    return out + "]";
  }
  case ValueType::Boolean:
    return "";
  default:
    return " TEXT";
  }
}

// An option's default as its help line shows it; "" for none to show.
std::string default_shown(const ParamSpec& p) {
  ParsedValue value = p.default_value();
  // Integer defaults are always shown, 0 included; text options without a default show nothing.
  if (p.type == ValueType::Integer)
    return std::to_string(value.integer);
  return value.text.value_or(std::string());
}

std::string pad(std::string left, std::size_t width) {
  // Pads with spaces to `width`; a longer left side is left as it is.
  if (left.size() < width)
    left.append(width - left.size(), ' ');
  return left;
}

} // namespace

[[noreturn]] void usage_error(const CommandSpec* command, const std::string& message) {
  // The message reads: the usage line, a "Try ... --help" hint when help is available, a blank
  // line, then "Error: " and the message.
  std::string text = usage_line(command) + "\n";
  if (command == nullptr) {
    text += std::string("Try '") + std::string(PROGRAM) + " --help' for help.\n";
  } else if (command->help_option) {
    text += std::string("Try '") + std::string(PROGRAM) + " " +
            command_name(command->handler_name) + " --help' for help.\n";
  }
  throw UsageError(text + "\nError: " + message + "\n");
}

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  // An unset variable gives nullopt; a set but empty one gives "", which convert treats as unset.
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

std::string app_help() {
  std::string text = usage_line(nullptr) + "\n\nOptions:\n";
  text += "  --version  Show the version and exit.\n";
  text += "  --help     Show this message and exit.\n\nCommands:\n";
  for (const auto& c : command_table())
    text += "  " + command_name(c.handler_name) + "\n";
  return text;
}

// Lists the positional argument first, then one row per option: required, repeatable or its shown
// default, plus any environment variable. Flags show both forms and their default.
std::string command_help(const CommandSpec& command) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::string text = usage_line(&command) + "\n";
  for (const auto& p : command.params) {
    if (p.kind == ParamKind::Positional) {
      text += "\nArguments:\n  NODE_ID...  " + std::string(p.help) + "  [required]\n";
    }
  }
  for (const auto& p : command.params) {
    if (p.kind == ParamKind::Option) {
      std::string note;
      if (p.required)
        note = "[required]";
      else if (p.type == ValueType::TextList)
        note = "(repeatable)";
      else if (std::string shown = default_shown(p); !shown.empty())
        note = "[default: " + shown + "]";
      if (!p.env_fallback.empty()) {
        note += " [env: " + std::string(p.env_fallback) + "]";
      }
      rows.emplace_back(option_name(p.name) + metavar(p), note);
    } else if (p.kind == ParamKind::Flag) {
      std::string name = option_name(p.name);
      rows.emplace_back(name + " / --no-" + name.substr(2),
                        "[default: " + std::string(p.default_value().boolean ? "" : "no-") +
                            name.substr(2) + "]");
    }
  }
  rows.emplace_back("--help", "Show this message and exit.");
  // The notes column starts two spaces after the longest left side.
  std::size_t width = 0;
  for (const auto& row : rows)
    width = std::max(width, row.first.size());
  text += "\nOptions:\n";
  for (const auto& [left, right] : rows)
    text += "  " + pad(left, width + 2) + right + "\n";
  return text;
}

ParsedCommandLine parse_command_line(std::span<const std::string> words, const EnvLookup& env) {
  std::size_t i = 0;
  bool version = false;
  bool help = false;
  // Stops at the first word that does not start with "-" (a lone "-" counts as such a word), which
  // is then looked up as the command.
  for (; i < words.size() && words[i].size() > 1 && words[i][0] == '-'; ++i) {
    if (words[i] == "--version") {
      version = true;
    } else if (words[i] == "--help") {
      help = true;
    } else {
      usage_error(nullptr, "No such option: " + words[i]);
    }
  }
  ParsedCommandLine result;
  // --version takes precedence over --help when both are given.
  if (version) {
    result.outcome = ParsedCommandLine::Outcome::Version;
    return result;
  }
  if (help) {
    result.outcome = ParsedCommandLine::Outcome::Help;
    result.help_text = app_help();
    return result;
  }
  if (i == words.size())
    usage_error(nullptr, "Missing command.");
  const CommandSpec* command = find_command(words[i]);
  if (command == nullptr)
    usage_error(nullptr, "No such command " + quoted(words[i]) + ".");
  // Only the words after the command name are handed on.
  return parse_command(*command, words.subspan(i + 1), env);
}

} // namespace vellumark::cli
