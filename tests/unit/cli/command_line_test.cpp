/*
 * Checks parse_command_line against the command table. It turns words into ParsedCommandLine
 * values that sit index by index with the command's params, and raises UsageError with fixed
 * messages on bad input. --version and --help end parsing early, and tokens may come from an
 * environment lookup. binding::fill turns the values into each handler's typed argument struct.
 * The last tests match every command in command_table() against the cases in order, and check that
 * omitted options take their struct members' initialisers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <variant>

#include "cli/arg_parser.hpp"
#include "cli/command_binding.hpp"
#include "cli/command_table.hpp"

using namespace vellumark::cli;

namespace {

// The four project options every project command requires. with_project puts them after the
// command's own words, so options may follow positional arguments.
const std::vector<std::string> P = {"--project-dir", "p",      "--target-dir", "t",
                                    "--dialect",     "duckdb", "--version",    "1.7"};

// Takes the words by value, so the caller's list is not changed.
std::vector<std::string> with_project(std::vector<std::string> words) {
  words.insert(words.end(), P.begin(), P.end());
  return words;
}

// A parsed value as text: lists joined by "|", absent optional text as "<none>".
std::string shown(const ParsedCommandLine& parsed, std::string_view name) {
  // values.at(i) belongs to params[i], so the index found by name selects both the parameter and
  // its parsed value.
  for (std::size_t i = 0; i < parsed.command->params.size(); ++i) {
    const auto& p = parsed.command->params[i];
    const auto& value = parsed.values.at(i);
    if (p.name != name)
      continue;
    // The field read follows the declared type. Any other type is treated as required text, and
    // value() throws std::bad_optional_access if it is absent.
    switch (p.type) {
    case ValueType::Integer:
      return std::to_string(value.integer);
    case ValueType::Boolean:
      return value.boolean ? "true" : "false";
    case ValueType::TextList: {
      std::string out;
      for (const auto& v : value.list)
        out += (out.empty() ? "" : "|") + v;
      return out;
    }
    case ValueType::OptionalText:
      return value.text.value_or("<none>");
    default:
      return value.text.value();
    }
  }
  // A misspelled name yields this text, so the comparison fails visibly instead of matching by
  // accident.
  return "<no such parameter>";
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words)
    out += (out.empty() ? "" : " ") + w;
  return out;
}

// A lookup that finds nothing, so options come only from the words.
std::optional<std::string> no_env(std::string_view) {
  return std::nullopt;
}

} // namespace

TEST(CommandLine, ParsesCommandsAsTheTableSays) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::map<std::string, std::string> values; // parameter -> shown value
    std::string extra = "";                    // joined extra words of pass-through commands
  };
  // Positionals and options may interleave, and a repeated --filter collects every value. "-2" is
  // read as the value of --predecessor-depth, not as an option. The last of --table-only and
  // --no-table-only wins, and "--name=value" works like two words.
  const std::vector<Case> cases = {
      {"lineage defaults",
       with_project({"lineage", "a"}),
       {{"node_id", "a"},
        {"predecessor_depth", "1"},
        {"successor_depth", "1"},
        {"filter", ""},
        {"table_only", "false"},
        {"project_dir", "p"},
        {"target_dir", "t"},
        {"dialect", "duckdb"},
        {"version", "1.7"}}},
      {"interleaved node ids and repeated filter",
       with_project({"lineage", "a", "--filter", "as_is", "b", "--filter", "transform",
                     "--table-only", "--predecessor-depth", "-2"}),
       {{"node_id", "a|b"},
        {"filter", "as_is|transform"},
        {"table_only", "true"},
        {"predecessor_depth", "-2"}}},
      {"negative flag and last flag wins",
       with_project({"lineage", "a", "--table-only", "--no-table-only"}),
       {{"table_only", "false"}}},
      {"option=value form",
       with_project({"compile", "x", "--successor-depth=3"}),
       {{"successor_depth", "3"}, {"predecessor_depth", "0"}, {"deferral_target_dir", "<none>"}}},
      {"validate defaults",
       with_project({"validate", "a"}),
       {{"only_check_database", "true"}, {"recompile", "true"}, {"deferral_target_dir", "<none>"}}},
      {"validate negatives",
       with_project({"validate", "a", "--no-recompile", "--no-only-check-database",
                     "--deferral-target-dir", ""}),
       {{"only_check_database", "false"}, {"recompile", "false"}, {"deferral_target_dir", ""}}},
      {"describe", with_project({"describe", "a", "--no-update"}), {{"update", "false"}}},
      {"preview",
       with_project({"preview", "a", "--limit", "5"}),
       {{"limit", "5"}, {"recompile", "true"}}},
      {"command-level version is the dbt version",
       {"parse", "--version", "1.5", "--dialect", "bigquery", "--project-dir", "p", "--target-dir",
        "t"},
       {{"version", "1.5"}, {"dialect", "bigquery"}}},
      {"dbt passes the rest through in order",
       {"dbt", "run", "--project-dir", "p", "-s", "m", "--target-dir", "t", "--dialect", "duckdb",
        "--help", "--version", "1.7", "--full-refresh"},
       {{"project_dir", "p"}},
       "run -s m --help --full-refresh"},
      {"get takes its key", with_project({"get", "version", "extra"}), {}, "version extra"},
      {"write-yaml needs only the path",
       {"write-yaml", "--yaml-file-path", "f.yml"},
       {{"yaml_file_path", "f.yml"}, {"data", "<none>"}, {"file", "<none>"}}},
      {"install-dbt",
       {"install-dbt", "--dialect", "postgres", "--version", "1.4"},
       {{"dialect", "postgres"}, {"version", "1.4"}}},
      {"slim-ci",
       with_project({"slim-ci", "--artifacts-dir-main", "m", "--pr-id", "42"}),
       {{"pr_id", "42"}, {"retry", "false"}, {"artifacts_dir_last_run", "<none>"}}},
      {"ci",
       {"ci", "--org-id", "o", "--github-token", "g", "--token", "k"},
       {{"org_id", "o"}, {"github_token", "g"}, {"token", "k"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedCommandLine parsed;
    try {
      // A usage error becomes a failure with its message, and the loop goes on to the next case
      // rather than stopping.
      parsed = parse_command_line(c.words, no_env);
    } catch (const UsageError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run);
    // command_name maps the handler's name back to the word that selected the command.
    EXPECT_EQ(command_name(parsed.command->handler_name), c.words.front());
    for (const auto& [name, value] : c.values)
      EXPECT_EQ(shown(parsed, name), value) << name;
    std::vector<std::string> extra;
    // Only a Context parameter holds pass-through words. Commands without one leave extra empty,
    // matching the default "".
    for (std::size_t i = 0; i < parsed.command->params.size(); ++i) {
      if (parsed.command->params[i].kind == ParamKind::Context)
        extra = parsed.values[i].list;
    }
    EXPECT_EQ(joined(extra), c.extra);
  }
}

TEST(CommandLine, RejectsUsageErrors) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::string message;
  };
  // Command names must match exactly and dialects are case-sensitive, and an unknown value lists
  // the allowed choices. dbt --help still needs the project options, because dbt passes --help
  // through rather than stopping on it. The pull-request id must be digits only.
  const std::vector<Case> cases = {
      {"no arguments", {}, "Missing command."},
      {"unknown command", {"lineages"}, "No such command 'lineages'."},
      {"command names are exact", {"docs_generate"}, "No such command 'docs_generate'."},
      {"unknown application option", {"--verbose", "parse"}, "No such option: --verbose"},
      {"no node id", with_project({"lineage"}), "Missing argument 'NODE_ID...'."},
      {"missing project option", {"parse", "--project-dir", "p"}, "Missing option '--target-dir'."},
      {"dialect is case-sensitive",
       {"parse", "--project-dir", "p", "--target-dir", "t", "--dialect", "BigQuery", "--version",
        "1.7"},
       "Invalid value for '--dialect': 'BigQuery' is not one of 'bigquery', 'snowflake', "
       "'databricks', 'redshift', 'postgres', 'duckdb'."},
      {"unknown dbt version",
       {"parse", "--project-dir", "p", "--target-dir", "t", "--dialect", "duckdb", "--version",
        "1.8"},
       "Invalid value for '--version': '1.8' is not one of"},
      {"integer option", with_project({"preview", "a", "--limit", "ten"}),
       "Invalid value for '--limit': 'ten' is not a valid integer."},
      {"undeclared option", with_project({"parse", "--select", "x"}), "No such option: --select"},
      {"surplus word", with_project({"parse", "extra"}), "Got unexpected extra argument (extra)"},
      {"value missing at the end",
       {"parse", "--project-dir"},
       "Option '--project-dir' requires an argument."},
      {"flag with a value", with_project({"lineage", "a", "--table-only=yes"}),
       "Option '--table-only' does not take a value."},
      {"refresh needs the GitHub token",
       {"refresh", "--org-id", "o", "--token", "k"},
       "Missing option '--github-token'."},
      {"dbt --help still needs the project options",
       {"dbt", "--help"},
       "Missing option '--project-dir'."},
      {"lineage filter names a usage kind",
       with_project({"lineage", "a", "--filter", "as_is", "--filter", "bogus"}),
       "Invalid value for '--filter': 'bogus' is not one of 'as_is', 'transform', 'filter', "
       "'having', 'qualify', 'group_by', 'join_key'."},
      {"pr id must be digits",
       with_project({"slim-ci", "--artifacts-dir-main", "m", "--pr-id", "1; drop"}),
       "Invalid value for '--pr-id': '1; drop' must contain digits only."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse_command_line(c.words, no_env);
      ADD_FAILURE() << "parsed";
    } catch (const UsageError& e) {
      // Only part of the message is matched. For the dbt version the list of choices after the
      // fragment is left unchecked.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(CommandLine, VersionAndHelpEndBeforeTheCommand) {
  struct Case {
    std::vector<std::string> words;
    ParsedCommandLine::Outcome outcome;
    std::string help_contains;
  };
  using O = ParsedCommandLine::Outcome;
  // A leading --version ends parsing before the command, so an incomplete command or an unknown
  // option after it raises nothing. A command's own --help needs none of its required options.
  const std::vector<Case> cases = {
      {{"--version"}, O::Version, ""},
      {{"--version", "lineage"}, O::Version, ""}, // incomplete command never looked at
      {{"--version", "nonsense", "--bogus"}, O::Version, ""},
      {{"--help"}, O::Help, "slim-ci"},
      {{"get", "--help"}, O::Help, "Usage: vellumark get [OPTIONS] [ARGS]..."},
      {{"lineage", "--help"}, O::Help, "NODE_ID...  The node(s) to get lineage for"},
      {{"compile", "--help"}, O::Help, "NODE_ID...  The node(s) to preview"},
      {{"describe", "--help"}, O::Help, "--update / --no-update"},
      // Defaults shown are the ones the argument structs state.
      {{"preview", "--help"}, O::Help, "[default: 100]"},
      {{"lineage", "--help"}, O::Help, "[default: no-table-only]"},
      {{"validate", "--help"}, O::Help, "[default: only-check-database]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto parsed = parse_command_line(c.words, no_env);
    EXPECT_EQ(parsed.outcome, c.outcome);
    // The version cases use an empty fragment, which any text contains, so only their outcome is
    // checked.
    EXPECT_NE(parsed.help_text.find(c.help_contains), std::string::npos) << parsed.help_text;
  }
}

TEST(CommandLine, TokensMayComeFromTheEnvironment) {
  // Stands in for the environment: GITHUB_TOKEN and VELLUMARK_TOKEN feed the two token options of
  // ci.
  auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "GITHUB_TOKEN")
      return "from-env-gh";
    if (name == "VELLUMARK_TOKEN")
      return "from-env-vm";
    return std::nullopt;
  };
  auto parsed = parse_command_line(std::vector<std::string>{"ci", "--org-id", "o"}, env);
  EXPECT_EQ(shown(parsed, "github_token"), "from-env-gh");
  EXPECT_EQ(shown(parsed, "token"), "from-env-vm");
  // The option, when given, wins over the environment.
  parsed = parse_command_line(
      std::vector<std::string>{"refresh", "--org-id", "o", "--token", "cli"}, env);
  EXPECT_EQ(shown(parsed, "token"), "cli");
  // An empty variable counts as absent.
  auto empty = [](std::string_view) -> std::optional<std::string> { return std::string(); };
  // An empty value counts as absent, so the required token is missing and parsing fails.
  EXPECT_THROW(parse_command_line(std::vector<std::string>{"ci", "--org-id", "o"}, empty),
               UsageError);
}

namespace {

// The argument struct that the command's handler would receive.
template <class Args> Args bound_args(const std::vector<std::string>& words) {
  // Parses and then binds. A usage error propagates, so the words must form a complete command.
  auto parsed = parse_command_line(words, no_env);
  // The values are moved into the struct, leaving parsed.values unusable afterwards.
  return binding::fill<Args>(parsed.command->params, std::move(parsed.values));
}

} // namespace

TEST(HandlerArgs, HandlersReceiveTheirFieldsTyped) {
  using vellumark::foundation::DBTDialect;
  using vellumark::foundation::DBTVersion;
  {
    auto args = bound_args<LineageArgs>(with_project(
        {"lineage", "a", "--filter", "as_is", "b", "--table-only", "--predecessor-depth", "-2"}));
    // Node ids that come before and after an option end up together, in order.
    EXPECT_EQ(args.node_ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(args.project.project_dir, "p");
    EXPECT_EQ(args.project.target_dir, "t");
    EXPECT_EQ(args.project.dialect, DBTDialect::DUCKDB);
    EXPECT_EQ(args.project.version, DBTVersion::v1_7);
    EXPECT_EQ(args.predecessor_depth, -2);
    EXPECT_EQ(args.successor_depth, 1);
    EXPECT_EQ(args.filter, (std::vector<std::string>{"as_is"}));
    EXPECT_TRUE(args.table_only);
  }
  {
    // Depths beyond int saturate instead of wrapping round.
    struct Case {
      std::string given;
      int depth;
    } cases[] = {{"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"+7", 7}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.given);
      auto args = bound_args<CompileArgs>(with_project(
          {"compile", "x", "--successor-depth", c.given, "--deferral-target-dir", ""}));
      EXPECT_EQ(args.successor_depth, c.depth);
      EXPECT_EQ(args.predecessor_depth, 0);
      // The empty deferral directory reaches the handler as an optional holding "", not as
      // nullopt.
      EXPECT_EQ(args.deferral_target_dir, std::optional<std::string>(""));
    }
  }
  {
    auto args =
        bound_args<PassThroughArgs>({"dbt", "run", "--project-dir", "p", "-s", "m", "--target-dir",
                                     "t", "--dialect", "bigquery", "--version", "1.4"});
    // Project options are taken out of the pass-through words, and the rest keep their order.
    EXPECT_EQ(args.extra_args, (std::vector<std::string>{"run", "-s", "m"}));
    EXPECT_EQ(args.project.dialect, DBTDialect::BIGQUERY);
    EXPECT_EQ(args.project.version, DBTVersion::v1_4);
  }
  {
    auto args =
        bound_args<InstallDbtArgs>({"install-dbt", "--dialect", "postgres", "--version", "1.5"});
    EXPECT_EQ(args.dialect, DBTDialect::POSTGRES);
    EXPECT_EQ(args.version, DBTVersion::v1_5);
  }
  {
    auto args = bound_args<SlimCiArgs>(
        with_project({"slim-ci", "--artifacts-dir-main", "m", "--pr-id", "42", "--retry"}));
    EXPECT_EQ(args.artifacts_dir_main, "m");
    EXPECT_EQ(args.pr_id, "42");
    EXPECT_TRUE(args.retry);
    EXPECT_EQ(args.artifacts_dir_last_run, std::nullopt);
    EXPECT_EQ(args.project.project_dir, "p");
  }
  {
    auto args =
        bound_args<WriteYamlArgs>({"write-yaml", "--yaml-file-path", "f.yml", "--data", "e30="});
    EXPECT_EQ(args.yaml_file_path, "f.yml");
    // --data reaches the handler exactly as given; binding does not decode it.
    EXPECT_EQ(args.data, std::optional<std::string>("e30="));
    EXPECT_EQ(args.file, std::nullopt);
  }
}

TEST(HandlerArgs, FillRefusesAnotherCommandsStruct) {
  // Values parsed for one command are never written into another command's struct.
  auto parsed = parse_command_line(with_project({"parse"}), no_env);
  // fill checks that the parameters belong to the struct's command, and throws std::logic_error
  // for a mismatch.
  EXPECT_THROW(binding::fill<CompileArgs>(parsed.command->params, std::move(parsed.values)),
               std::logic_error);
}

namespace {

using vellumark::foundation::DBTDialect;
using vellumark::foundation::DBTVersion;

// The project options of P, as the handlers receive them.
const ProjectArgs PROJECT{"p", "t", DBTDialect::DUCKDB, DBTVersion::v1_7};

using AnyArgs =
    std::variant<LineageArgs, ValidateArgs, DescribeArgs, PreviewArgs, ProjectOnlyArgs, CompileArgs,
                 PassThroughArgs, WriteYamlArgs, InstallDbtArgs, CiArgs, SlimCiArgs>;

// What the handler of `words` would receive, in the struct type that `like` holds.
AnyArgs bound_like(const std::vector<std::string>& words, const AnyArgs& like) {
  // Only the type held by like matters: it picks the struct to bind into, and the value itself is
  // unused.
  return std::visit(
      [&](const auto& expected) -> AnyArgs {
        return bound_args<std::decay_t<decltype(expected)>>(words);
      },
      like);
}

} // namespace

TEST(CommandTable, EveryCommandParsesIntoItsHandlersArguments) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    // Each case holds either the full struct the handler should receive or a fragment of the
    // expected usage error.
    std::variant<AnyArgs, std::string> expected; // the arguments, or the usage error's message
  };
  const std::vector<Case> cases = {
      {"lineage defaults", with_project({"lineage", "a"}),
       LineageArgs{.node_ids = {"a"},
                   .project = PROJECT,
                   .predecessor_depth = 1,
                   .successor_depth = 1,
                   .filter = {},
                   .table_only = false}},
      {"lineage with a repeated list option between node ids",
       with_project({"lineage", "a", "--filter", "as_is", "b", "--filter", "transform",
                     "--table-only", "--successor-depth", "3"}),
       LineageArgs{.node_ids = {"a", "b"},
                   .project = PROJECT,
                   .predecessor_depth = 1,
                   .successor_depth = 3,
                   .filter = {"as_is", "transform"},
                   .table_only = true}},
      {"validate defaults", with_project({"validate", "a"}),
       ValidateArgs{.node_ids = {"a"},
                    .project = PROJECT,
                    .only_check_database = true,
                    .recompile = true,
                    .deferral_target_dir = std::nullopt}},
      {"describe turned off, deferring",
       with_project({"describe", "a", "--no-update", "--deferral-target-dir", "d"}),
       DescribeArgs{
           .node_ids = {"a"}, .project = PROJECT, .update = false, .deferral_target_dir = "d"}},
      {"preview defaults", with_project({"preview", "a"}),
       PreviewArgs{.node_ids = {"a"},
                   .project = PROJECT,
                   .recompile = true,
                   .limit = 100,
                   .deferral_target_dir = std::nullopt}},
      {"parse with the dbt version after the command",
       {"parse", "--version", "1.5", "--dialect", "bigquery", "--project-dir", "p", "--target-dir",
        "t"},
       ProjectOnlyArgs{.project = {"p", "t", DBTDialect::BIGQUERY, DBTVersion::v1_5}}},
      {"compile defaults", with_project({"compile", "x"}),
       CompileArgs{.node_ids = {"x"},
                   .project = PROJECT,
                   .predecessor_depth = 0,
                   .successor_depth = 0,
                   .deferral_target_dir = std::nullopt}},
      {"docs-generate", with_project({"docs-generate"}), ProjectOnlyArgs{.project = PROJECT}},
      {"get keeps its words", with_project({"get", "version", "extra"}),
       PassThroughArgs{.extra_args = {"version", "extra"}, .project = PROJECT}},
      {"write-yaml",
       {"write-yaml", "--yaml-file-path", "f.yml", "--file", "in.yml"},
       WriteYamlArgs{.yaml_file_path = "f.yml", .data = std::nullopt, .file = "in.yml"}},
      {"dbt passes --help through",
       {"dbt", "run", "--help", "--project-dir", "p", "--target-dir", "t", "--dialect", "duckdb",
        "--version", "1.7", "--full-refresh"},
       PassThroughArgs{.extra_args = {"run", "--help", "--full-refresh"}, .project = PROJECT}},
      {"install-dbt",
       {"install-dbt", "--dialect", "postgres", "--version", "1.4"},
       InstallDbtArgs{.dialect = DBTDialect::POSTGRES, .version = DBTVersion::v1_4}},
      {"ci",
       {"ci", "--org-id", "o", "--github-token", "g", "--token", "k"},
       CiArgs{.org_id = "o", .github_token = "g", .token = "k"}},
      {"refresh",
       {"refresh", "--org-id", "o", "--github-token", "g", "--token", "k"},
       CiArgs{.org_id = "o", .github_token = "g", .token = "k"}},
      {"slim-ci defaults", with_project({"slim-ci", "--artifacts-dir-main", "m", "--pr-id", "42"}),
       SlimCiArgs{.project = PROJECT,
                  .artifacts_dir_main = "m",
                  .pr_id = "42",
                  .retry = false,
                  .artifacts_dir_last_run = std::nullopt}},
      {"slim-ci without its required pull-request id",
       with_project({"slim-ci", "--artifacts-dir-main", "m"}), "Missing option '--pr-id'."},
      {"an option of another command", with_project({"validate", "a", "--limit", "5"}),
       "No such option: --limit"},
  };
  std::vector<std::string> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Error cases check only the message and move on, so they never add to the covered commands.
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      try {
        parse_command_line(c.words, no_env);
        ADD_FAILURE() << "parsed";
      } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(*message), std::string::npos) << e.what();
      }
      continue;
    }
    const AnyArgs& expected = std::get<AnyArgs>(c.expected);
    // Struct equality compares every field at once, so any stray default or misplaced value fails
    // the case.
    EXPECT_TRUE(bound_like(c.words, expected) == expected);
    // A name is added only when it differs from the previous one. Cases of one command must
    // therefore sit together for the list to equal the table.
    if (covered.empty() || covered.back() != c.words.front())
      covered.push_back(c.words.front());
  }
  // The table holds exactly the commands parsed above, in their order.
  std::vector<std::string> commands;
  for (const auto& command : command_table())
    commands.push_back(command_name(command.handler_name));
  // Exact equality means a command added to the table without a case here, or listed in another
  // order, fails this test.
  EXPECT_EQ(commands, covered);
}

TEST(CommandTable, AnOptionLeftOutTakesTheDefaultItsFieldStates) {
  // Only the required options given: the handler receives a value-initialised struct with just
  // those set, so the struct's member initialisers are the defaults and nothing else is.
  auto given = []<class Args>(Args args) {
    args.node_ids = {"a"};
    args.project = PROJECT;
    return args;
  };
  // slim-ci has no node ids, so its expected struct is built field by field from a
  // value-initialised one.
  SlimCiArgs slim_ci{};
  slim_ci.project = PROJECT;
  slim_ci.artifacts_dir_main = "m";
  slim_ci.pr_id = "42";
  const std::pair<std::vector<std::string>, AnyArgs> cases[] = {
      {with_project({"lineage", "a"}), given(LineageArgs{})},
      {with_project({"validate", "a"}), given(ValidateArgs{})},
      {with_project({"describe", "a"}), given(DescribeArgs{})},
      {with_project({"preview", "a"}), given(PreviewArgs{})},
      {with_project({"compile", "a"}), given(CompileArgs{})},
      {with_project({"slim-ci", "--artifacts-dir-main", "m", "--pr-id", "42"}), slim_ci},
  };
  for (const auto& [words, expected] : cases) {
    SCOPED_TRACE(words.front());
    // A handler struct that differs from its initialised defaults shows that parsing filled in
    // values the words never gave.
    EXPECT_TRUE(bound_like(words, expected) == expected);
  }
}
