/*
 * Declares every command as compile-time data. Each command gets an array of ParamSpec rows built
 * by the binding helpers, and a fixed table of fourteen CommandSpec entries pairs each handler
 * with its rows and its parsing settings. The shared project rows are variable templates
 * instantiated once per argument struct, so every row binds the fields of that struct. Lookups
 * turn handler names into command names by replacing underscores with hyphens. find_command scans
 * the table in order, comparing against that hyphenated form.
 */
#include "cli/command_table.hpp"

#include <array>

#include "cli/ci_settings.hpp"
#include "cli/command_binding.hpp"
#include "cli/handlers.hpp"

namespace vellumark::cli {
namespace {

using binding::command;
using binding::context;
using binding::flag;
using binding::option;
using binding::positional;
using binding::required;

// consteval forces the row to be built at compile time. Each command passes its own help text, but
// the parameter name is always "node_id".
template <class Args> consteval ParamSpec node_ids(std::string_view help) {
  return positional<&Args::node_ids>("node_id", help);
}
// The row names two member pointers, Args::project and then ProjectArgs::project_dir, so any Args
// used here must hold its project options in a member named project.
template <class Args>
constexpr ParamSpec
    PROJECT_DIR = required<&Args::project, &ProjectArgs::project_dir>("project_dir");
template <class Args>
constexpr ParamSpec TARGET_DIR = required<&Args::project, &ProjectArgs::target_dir>("target_dir");
template <class Args>
constexpr ParamSpec DIALECT = required<&Args::project, &ProjectArgs::dialect>("dialect");
template <class Args>
constexpr ParamSpec VERSION = required<&Args::project, &ProjectArgs::version>("version");
// An option rather than required: when it is left out, the field takes the value its member
// initialiser gives.
template <class Args>
constexpr ParamSpec DEFERRAL = option<&Args::deferral_target_dir>("deferral_target_dir");

// Row order matters, because CommandSpec::run receives one parsed value per row in this order.
constexpr std::array LINEAGE{
    node_ids<LineageArgs>("The node(s) to get lineage for"),
    PROJECT_DIR<LineageArgs>,
    TARGET_DIR<LineageArgs>,
    DIALECT<LineageArgs>,
    VERSION<LineageArgs>,
    option<&LineageArgs::predecessor_depth>("predecessor_depth"),
    option<&LineageArgs::successor_depth>("successor_depth"),
    option<&LineageArgs::filter>("filter", Check::UsageKinds),
    flag<&LineageArgs::table_only>("table_only"),
};
constexpr std::array VALIDATE{
    node_ids<ValidateArgs>("The node(s) to validate"),
    PROJECT_DIR<ValidateArgs>,
    TARGET_DIR<ValidateArgs>,
    DIALECT<ValidateArgs>,
    VERSION<ValidateArgs>,
    flag<&ValidateArgs::only_check_database>("only_check_database"),
    flag<&ValidateArgs::recompile>("recompile"),
    DEFERRAL<ValidateArgs>,
};
constexpr std::array DESCRIBE{
    node_ids<DescribeArgs>("The node(s) to validate"),
    PROJECT_DIR<DescribeArgs>,
    TARGET_DIR<DescribeArgs>,
    DIALECT<DescribeArgs>,
    VERSION<DescribeArgs>,
    flag<&DescribeArgs::update>("update"),
    DEFERRAL<DescribeArgs>,
};
constexpr std::array PREVIEW{
    node_ids<PreviewArgs>("The node(s) to preview"),
    PROJECT_DIR<PreviewArgs>,
    TARGET_DIR<PreviewArgs>,
    DIALECT<PreviewArgs>,
    VERSION<PreviewArgs>,
    flag<&PreviewArgs::recompile>("recompile"),
    option<&PreviewArgs::limit>("limit"),
    DEFERRAL<PreviewArgs>,
};
// Shared by parse and docs_generate; with no positional row, those commands take no node ids.
constexpr std::array PROJECT_ONLY{PROJECT_DIR<ProjectOnlyArgs>, TARGET_DIR<ProjectOnlyArgs>,
                                  DIALECT<ProjectOnlyArgs>, VERSION<ProjectOnlyArgs>};
constexpr std::array COMPILE{
    node_ids<CompileArgs>("The node(s) to preview"),
    PROJECT_DIR<CompileArgs>,
    TARGET_DIR<CompileArgs>,
    DIALECT<CompileArgs>,
    VERSION<CompileArgs>,
    option<&CompileArgs::predecessor_depth>("predecessor_depth"),
    option<&CompileArgs::successor_depth>("successor_depth"),
    DEFERRAL<CompileArgs>,
};
// Shared by get and dbt. The context row collects the extra words that those handlers read from
// extra_args.
constexpr std::array PASS_THROUGH{
    context<&PassThroughArgs::extra_args>("ctx"),
    PROJECT_DIR<PassThroughArgs>,
    TARGET_DIR<PassThroughArgs>,
    DIALECT<PassThroughArgs>,
    VERSION<PassThroughArgs>,
};
constexpr std::array WRITE_YAML{
    required<&WriteYamlArgs::yaml_file_path>("yaml_file_path"),
    option<&WriteYamlArgs::data>("data"),
    option<&WriteYamlArgs::file>("file"),
};
// dialect and version bind directly on InstallDbtArgs, not through ProjectArgs, because
// install-dbt opens no project.
constexpr std::array INSTALL_DBT{
    required<&InstallDbtArgs::dialect>("dialect"),
    required<&InstallDbtArgs::version>("version"),
};
// Shared by ci and refresh. The two token rows name environment variables that are read when the
// option is absent.
constexpr std::array CI{
    required<&CiArgs::org_id>("org_id"),
    required<&CiArgs::github_token>("github_token", GITHUB_TOKEN_VARIABLE),
    required<&CiArgs::token>("token", CLOUD_TOKEN_VARIABLE),
};
// pr_id must be digits only (Check::DigitsOnly); the row has no environment fallback.
constexpr std::array SLIM_CI{
    PROJECT_DIR<SlimCiArgs>,
    TARGET_DIR<SlimCiArgs>,
    required<&SlimCiArgs::artifacts_dir_main>("artifacts_dir_main"),
    DIALECT<SlimCiArgs>,
    VERSION<SlimCiArgs>,
    required<&SlimCiArgs::pr_id>("pr_id", {}, Check::DigitsOnly),
    flag<&SlimCiArgs::retry>("retry"),
    option<&SlimCiArgs::artifacts_dir_last_run>("artifacts_dir_last_run"),
};

// The size is written out and matches the fourteen entries. get and dbt set pass_through, and dbt
// also drops the help option.
constexpr std::array<CommandSpec, 14> COMMANDS{{
    command<&lineage>("lineage", LINEAGE),
    command<&validate>("validate", VALIDATE),
    command<&describe>("describe", DESCRIBE),
    command<&preview>("preview", PREVIEW),
    command<&parse>("parse", PROJECT_ONLY),
    command<&compile>("compile", COMPILE),
    command<&docs_generate>("docs_generate", PROJECT_ONLY),
    command<&get>("get", PASS_THROUGH, {.pass_through = true}),
    command<&write_yaml>("write_yaml", WRITE_YAML),
    command<&dbt>("dbt", PASS_THROUGH, {.pass_through = true, .help_option = false}),
    command<&install_dbt>("install_dbt", INSTALL_DBT),
    command<&ci>("ci", CI),
    command<&refresh>("refresh", CI),
    command<&slim_ci>("slim_ci", SLIM_CI),
}};

// Copies the name and turns each '_' into '-', leaving every other character as it is, so
// "docs_generate" becomes "docs-generate".
std::string hyphenate(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '_')
      c = '-';
  }
  return out;
}

} // namespace

// The span views a namespace-scope constexpr array, so it stays valid for the whole program.
std::span<const CommandSpec> command_table() {
  return COMMANDS;
}

// For example, "predecessor_depth" gives "--predecessor-depth".
std::string option_name(std::string_view param_name) {
  return "--" + hyphenate(param_name);
}

std::string command_name(std::string_view handler_name) {
  return hyphenate(handler_name);
}

// Matches against the hyphenated form, so "slim-ci" finds slim_ci but "slim_ci" finds nothing. An
// unknown name returns nullptr.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : COMMANDS) {
    if (command_name(spec.handler_name) == name)
      return &spec;
  }
  return nullptr;
}

} // namespace vellumark::cli
