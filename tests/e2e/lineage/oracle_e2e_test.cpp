// Column lineage checked edge for edge against a generated project whose true lineage is known
// by construction (tests/fixtures/lineage_oracle/make_oracle.py): as-is, transforming,
// filtering, grouping and joining uses over CTEs, unions, derived tables and windows, built by
// real dbt on DuckDB and on PostgreSQL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>

#include "../cli/cli_support.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/json_file.hpp"
#include "foundation/process.hpp"

namespace vellumark::e2e {
namespace {

using foundation::Json;
using Kinds = std::set<std::string>;
using Edges = std::map<std::pair<std::string, std::string>, Kinds>;

// How a column is used beyond being copied: these must match exactly.
const Kinds USES = {"transform", "filter", "having", "qualify", "group_by", "join_key"};

// Keeps only the kinds listed in USES, dropping copy markers. For example, {"as_is", "transform"}
// gives {"transform"}.
Kinds uses_of(const Kinds& kinds) {
  Kinds out;
  for (const auto& kind : kinds)
    if (USES.contains(kind))
      out.insert(kind);
  return out;
}

// An ASSERT here only returns from run_ok, so callers check HasFatalFailure afterwards to stop the
// test.
void run_ok(std::vector<std::string> argv, const fs::path& cwd,
            const std::map<std::string, std::optional<std::string>>& env) {
  foundation::ProcessOptions options;
  options.argv = std::move(argv);
  options.cwd = cwd;
  options.env = env;
  options.timeout = std::chrono::minutes(5);
  auto result = foundation::run_process(options);
  ASSERT_TRUE(result.ok()) << options.argv[0] << ": " << result.stdout_text << result.stderr_text;
}

// name is both the profile target swapped in and the test's printed name.
struct Target {
  std::string name; // the profile output
  std::string dialect;
};

void PrintTo(const Target& target, std::ostream* os) {
  *os << target.name;
}

class LineageOracle : public ::testing::TestWithParam<Target> {};

TEST_P(LineageOracle, EveryEdgeAndItsUsesAsConstructed) {
  const DbtSetup dbt{"1.7", "VELLUMARK_DBT17_BIN"};
  TempDir dir;
  const fs::path project = dir.path() / "oracle";
  auto env = dbt_env(dbt, project);
  // A schema name unique to this process, handed to the generator and to dbt through the
  // environment.
  env["VELLUMARK_ORACLE_SCHEMA"] = "oracle_" + std::to_string(::getpid());
  run_ok({"python3", std::string(VELLUMARK_FIXTURES_DIR) + "/lineage_oracle/make_oracle.py",
          project.string()},
         dir.path(), env);
  ASSERT_FALSE(HasFatalFailure());
  // dbt and the project model both take the profile's active target.
  fs::path profiles = project / "profiles.yml";
  std::string text = foundation::read_file(profiles);
  // 14 is the length of "target: duckdb". The generated profile must contain it, or replace
  // throws.
  text.replace(text.find("target: duckdb"), 14, "target: " + GetParam().name);
  foundation::write_file_atomically(profiles, text);
  const std::string dbt_exe = dbt_bin(dbt) + "/dbt";
  run_ok({dbt_exe, "build"}, project, env);
  // docs generate runs after build, so the catalog is made from the built tables.
  run_ok({dbt_exe, "docs", "generate"}, project, env);
  ASSERT_FALSE(HasFatalFailure());

  const Json expected_doc = foundation::load_json_file(project / "expected.json");
  std::vector<std::string> args = {"lineage"};
  for (const Json& model : expected_doc.at("models").as_array())
    args.push_back(model.str());
  for (const std::string& word :
       {std::string("--successor-depth"), std::string("0"), std::string("--project-dir"),
        project.string(), std::string("--target-dir"), (project / "target").string(),
        std::string("--dialect"), GetParam().dialect, std::string("--version"), std::string("1.7")})
    args.push_back(word);
  // lineage runs on every model listed in expected.json, with the same dialect and dbt version
  // that built the project.
  RunResult r = run_vellumark(args, env);
  ASSERT_EQ(r.status, 0) << r.err;
  Json answer = parse_line(r.out);
  ASSERT_TRUE(answer.at("success").as_bool()) << r.out;
  // The analysis must report no errors for any model of the generated project.
  EXPECT_EQ(answer.at("stdout").at("errors"), Json::array());

  // Edges are keyed by (source, target), with their kinds as a set. A repeated pair keeps the
  // kinds of its last occurrence.
  Edges expected, actual;
  for (const Json& edge : expected_doc.at("edges").as_array()) {
    Kinds kinds;
    for (const Json& kind : edge.at("kinds").as_array())
      kinds.insert(kind.str());
    expected[{edge.at("source").str(), edge.at("target").str()}] = kinds;
  }
  for (const Json& link : answer.at("stdout").at("lineage").at("links").as_array()) {
    Kinds kinds;
    for (const Json& kind : link.at("ntype").as_array())
      kinds.insert(kind.str());
    actual[{link.at("source").str(), link.at("target").str()}] = kinds;
  }
  // Every constructed edge must be found, with the same uses. A copy must also carry "as_is".
  for (const auto& [edge, kinds] : expected) {
    auto found = actual.find(edge);
    if (found == actual.end()) {
      ADD_FAILURE() << "missing edge " << edge.first << " -> " << edge.second;
      continue;
    }
    // A copy through a CTE may add "as_is" to a transforming edge; a copy must say "as_is".
    EXPECT_EQ(uses_of(found->second), uses_of(kinds)) << edge.first << " -> " << edge.second;
    if (kinds.contains("as_is")) {
      EXPECT_TRUE(found->second.contains("as_is")) << edge.first << " -> " << edge.second;
    }
  }
  // The reverse check: the analysis must report no edge the generator did not construct.
  for (const auto& [edge, kinds] : actual) {
    EXPECT_TRUE(expected.contains(edge))
        << "edge not in the project: " << edge.first << " -> " << edge.second;
  }
}

// The same generated project, built and analysed once on DuckDB and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Warehouses, LineageOracle,
                         ::testing::Values(Target{"duckdb", "duckdb"},
                                           Target{"postgres", "postgres"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace vellumark::e2e
