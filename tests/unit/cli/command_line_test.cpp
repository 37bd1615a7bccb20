#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "cli/arg_parser.hpp"
#include "cli/command_binding.hpp"
#include "cli/command_table.hpp"

using namespace vellumark::cli;

namespace {

const std::vector<std::string> P = {"--project-dir", "p",      "--target-dir", "t",
                                    "--dialect",     "duckdb", "--version",    "1.7"};

std::vector<std::string> with_project(std::vector<std::string> words) {
  words.insert(words.end(), P.begin(), P.end());
  return words;
}

// A parsed value as text: lists joined by "|", absent optional text as "<none>".
std::string shown(const ParsedCommandLine& parsed, std::string_view name) {
  for (std::size_t i = 0; i < parsed.command->params.size(); ++i) {
    const auto& p = parsed.command->params[i];
    const auto& value = parsed.values.at(i);
    if (p.name != name)
      continue;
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
  return "<no such parameter>";
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words)
    out += (out.empty() ? "" : " ") + w;
  return out;
}

std::optional<std::string> no_env(std::string_view) {
  return std::nullopt;
}

} // namespace

TEST(CommandTable, HoldsTheFourteenCommandsWithTheirParameters) {
  // command -> parameters in handler order, as "name:type:required:default".
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"lineage", "node_id predecessor_depth=1 successor_depth=1 filter table_only=false"},
      {"validate", "node_id only_check_database=true recompile=true deferral_target_dir"},
      {"describe", "node_id update=true deferral_target_dir"},
      {"preview", "node_id recompile=true limit=100 deferral_target_dir"},
      {"parse", ""},
      {"compile", "node_id predecessor_depth=0 successor_depth=0 deferral_target_dir"},
      {"docs-generate", ""},
      {"get", "ctx"},
      {"write-yaml", "yaml_file_path! data file"},
      {"dbt", "ctx"},
      {"install-dbt", "dialect! version!"},
      {"ci", "org_id! github_token! token!"},
      {"refresh", "org_id! github_token! token!"},
      {"slim-ci", "artifacts_dir_main! pr_id! retry=false artifacts_dir_last_run"},
  };
  auto table = command_table();
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(command_name(table[i].handler_name), expected[i].first);
    std::string params;
    for (const auto& p : table[i].params) {
      // The four project options are checked by the parsing cases below.
      bool project =
          p.name == "project_dir" || p.name == "target_dir" ||
          ((p.name == "dialect" || p.name == "version") && expected[i].first != "install-dbt");
      if (project)
        continue;
      std::string item(p.name);
      if (p.required && p.kind != ParamKind::Positional)
        item += "!";
      if (!p.default_text.empty())
        item += "=" + std::string(p.default_text);
      params += (params.empty() ? "" : " ") + item;
    }
    EXPECT_EQ(params, expected[i].second);
    EXPECT_EQ(table[i].pass_through, expected[i].first == "get" || expected[i].first == "dbt");
    EXPECT_EQ(table[i].help_option, expected[i].first != "dbt");
  }
}

TEST(CommandLine, ParsesCommandsAsTheTableSays) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::map<std::string, std::string> values; // parameter -> shown value
    std::string extra = "";                    // joined extra words of pass-through commands
  };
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
      parsed = parse_command_line(c.words, no_env);
    } catch (const UsageError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run);
    EXPECT_EQ(command_name(parsed.command->handler_name), c.words.front());
    for (const auto& [name, value] : c.values)
      EXPECT_EQ(shown(parsed, name), value) << name;
    std::vector<std::string> extra;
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
  const std::vector<Case> cases = {
      {{"--version"}, O::Version, ""},
      {{"--version", "lineage"}, O::Version, ""}, // incomplete command never looked at
      {{"--version", "nonsense", "--bogus"}, O::Version, ""},
      {{"--help"}, O::Help, "slim-ci"},
      {{"get", "--help"}, O::Help, "Usage: vellumark get [OPTIONS] [ARGS]..."},
      {{"lineage", "--help"}, O::Help, "NODE_ID...  The node(s) to get lineage for"},
      {{"compile", "--help"}, O::Help, "NODE_ID...  The node(s) to preview"},
      {{"describe", "--help"}, O::Help, "--update / --no-update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto parsed = parse_command_line(c.words, no_env);
    EXPECT_EQ(parsed.outcome, c.outcome);
    EXPECT_NE(parsed.help_text.find(c.help_contains), std::string::npos) << parsed.help_text;
  }
}

TEST(CommandLine, TokensMayComeFromTheEnvironment) {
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
  EXPECT_THROW(parse_command_line(std::vector<std::string>{"ci", "--org-id", "o"}, empty),
               UsageError);
}

namespace {

// The argument struct that the command's handler would receive.
template <class Args>
Args bound_args(const std::vector<std::string>& words) {
  auto parsed = parse_command_line(words, no_env);
  return binding::fill<Args>(parsed.command->params, std::move(parsed.values));
}

} // namespace

TEST(HandlerArgs, HandlersReceiveTheirFieldsTyped) {
  using vellumark::foundation::DBTDialect;
  using vellumark::foundation::DBTVersion;
  {
    auto args = bound_args<LineageArgs>(with_project(
        {"lineage", "a", "--filter", "as_is", "b", "--table-only", "--predecessor-depth", "-2"}));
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
      EXPECT_EQ(args.deferral_target_dir, std::optional<std::string>(""));
    }
  }
  {
    auto args = bound_args<PassThroughArgs>(
        {"dbt", "run", "--project-dir", "p", "-s", "m", "--target-dir", "t", "--dialect",
         "bigquery", "--version", "1.4"});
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
    EXPECT_EQ(args.data, std::optional<std::string>("e30="));
    EXPECT_EQ(args.file, std::nullopt);
  }
}

TEST(HandlerArgs, FillRefusesAnotherCommandsStruct) {
  // Values parsed for one command are never written into another command's struct.
  auto parsed = parse_command_line(with_project({"parse"}), no_env);
  EXPECT_THROW(binding::fill<CompileArgs>(parsed.command->params, std::move(parsed.values)),
               std::logic_error);
}
