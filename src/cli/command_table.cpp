#include "cli/command_table.hpp"

#include <array>

#include "cli/handlers.hpp"

namespace vellumark::cli {
namespace {

using K = ParamKind;
using T = ValueType;

constexpr ParamSpec node_ids(std::string_view help) {
  return {"node_id", K::Positional, T::TextList, true, {}, help};
}
constexpr ParamSpec PROJECT_DIR{"project_dir", K::Option, T::Text, true};
constexpr ParamSpec TARGET_DIR{"target_dir", K::Option, T::Text, true};
constexpr ParamSpec DIALECT{"dialect", K::Option, T::Dialect, true};
constexpr ParamSpec VERSION{"version", K::Option, T::Version, true};
constexpr ParamSpec DEFERRAL{"deferral_target_dir", K::Option, T::OptionalText};
constexpr ParamSpec CONTEXT{"ctx", K::Context, T::TextList};

constexpr std::array LINEAGE{
    node_ids("The node(s) to get lineage for"),
    PROJECT_DIR,
    TARGET_DIR,
    DIALECT,
    VERSION,
    ParamSpec{"predecessor_depth", K::Option, T::Integer, false, "1"},
    ParamSpec{"successor_depth", K::Option, T::Integer, false, "1"},
    ParamSpec{"filter", K::Option, T::TextList},
    ParamSpec{"table_only", K::Flag, T::Boolean, false, "false"},
};
constexpr std::array VALIDATE{
    node_ids("The node(s) to validate"),
    PROJECT_DIR,
    TARGET_DIR,
    DIALECT,
    VERSION,
    ParamSpec{"only_check_database", K::Flag, T::Boolean, false, "true"},
    ParamSpec{"recompile", K::Flag, T::Boolean, false, "true"},
    DEFERRAL,
};
constexpr std::array DESCRIBE{
    node_ids("The node(s) to validate"),
    PROJECT_DIR,
    TARGET_DIR,
    DIALECT,
    VERSION,
    ParamSpec{"update", K::Flag, T::Boolean, false, "true"},
    DEFERRAL,
};
constexpr std::array PREVIEW{
    node_ids("The node(s) to preview"),
    PROJECT_DIR,
    TARGET_DIR,
    DIALECT,
    VERSION,
    ParamSpec{"recompile", K::Flag, T::Boolean, false, "true"},
    ParamSpec{"limit", K::Option, T::Integer, false, "100"},
    DEFERRAL,
};
constexpr std::array PROJECT_ONLY{PROJECT_DIR, TARGET_DIR, DIALECT, VERSION};
constexpr std::array COMPILE{
    node_ids("The node(s) to preview"),
    PROJECT_DIR,
    TARGET_DIR,
    DIALECT,
    VERSION,
    ParamSpec{"predecessor_depth", K::Option, T::Integer, false, "0"},
    ParamSpec{"successor_depth", K::Option, T::Integer, false, "0"},
    DEFERRAL,
};
constexpr std::array WITH_CONTEXT{CONTEXT, PROJECT_DIR, TARGET_DIR, DIALECT, VERSION};
constexpr std::array WRITE_YAML{
    ParamSpec{"yaml_file_path", K::Option, T::Text, true},
    ParamSpec{"data", K::Option, T::OptionalText},
    ParamSpec{"file", K::Option, T::OptionalText},
};
constexpr std::array INSTALL_DBT{DIALECT, VERSION};
constexpr std::array CI{
    ParamSpec{"org_id", K::Option, T::Text, true},
    ParamSpec{"github_token", K::Option, T::Text, true, {}, {}, "GITHUB_TOKEN"},
    ParamSpec{"token", K::Option, T::Text, true, {}, {}, "VELLUMARK_TOKEN"},
};
constexpr std::array SLIM_CI{
    PROJECT_DIR,
    TARGET_DIR,
    ParamSpec{"artifacts_dir_main", K::Option, T::Text, true},
    DIALECT,
    VERSION,
    ParamSpec{"pr_id", K::Option, T::Text, true, {}, {}, {}, Check::DigitsOnly},
    ParamSpec{"retry", K::Flag, T::Boolean, false, "false"},
    ParamSpec{"artifacts_dir_last_run", K::Option, T::OptionalText},
};

const std::array<CommandSpec, 14> COMMANDS{{
    {"lineage", &lineage, LINEAGE},
    {"validate", &validate, VALIDATE},
    {"describe", &describe, DESCRIBE},
    {"preview", &preview, PREVIEW},
    {"parse", &parse, PROJECT_ONLY},
    {"compile", &compile, COMPILE},
    {"docs_generate", &docs_generate, PROJECT_ONLY},
    {"get", &get, WITH_CONTEXT, true},
    {"write_yaml", &write_yaml, WRITE_YAML},
    {"dbt", &dbt, WITH_CONTEXT, true, false},
    {"install_dbt", &install_dbt, INSTALL_DBT},
    {"ci", &ci, CI},
    {"refresh", &refresh, CI},
    {"slim_ci", &slim_ci, SLIM_CI},
}};

std::string hyphenate(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '_')
      c = '-';
  }
  return out;
}

} // namespace

std::span<const CommandSpec> command_table() {
  return COMMANDS;
}

std::string option_name(std::string_view param_name) {
  return "--" + hyphenate(param_name);
}

std::string command_name(std::string_view handler_name) {
  return hyphenate(handler_name);
}

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : COMMANDS) {
    if (command_name(spec.handler_name) == name)
      return &spec;
  }
  return nullptr;
}

} // namespace vellumark::cli
