// parse, compile, docs-generate, get and the dbt pass-through against real dbt on the example.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_support.hpp"
#include "foundation/json_writer.hpp"

namespace vellumark::e2e {
namespace {

using foundation::Json;

// Runs each test once per DbtSetup. Each test gets its own `dir`, a fresh TempDir removed at
// teardown, which the copies are made into.
class DbtCommands : public ::testing::TestWithParam<DbtSetup> {
protected:
  const DbtSetup& setup() const { return GetParam(); }

  // Arguments go in this order: the command, its words, then the project options, so any option
  // among `words` comes before the project flags.
  RunResult run(const std::string& command, std::vector<std::string> words,
                const fs::path& project) {
    std::vector<std::string> args = {command};
    args.insert(args.end(), words.begin(), words.end());
    auto options = project_options(project, setup());
    args.insert(args.end(), options.begin(), options.end());
    return run_vellumark(args, dbt_env(setup(), project));
  }

  TempDir dir;
};

// Names are given in the object's own order, so comparing the result with ENVELOPE_KEYS checks
// both which keys there are and their order. That order is not alphabetical.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.as_object())
    out.push_back(k);
  return out;
}

const std::vector<std::string> ENVELOPE_KEYS = {"success", "stdout", "stderr"};

TEST_P(DbtCommands, ParseWritesTheManifestAndPrintsDbtsTexts) {
  fs::path project = copy_example(dir.path(), setup());
  RunResult r = run("parse", {}, project);
  ASSERT_EQ(r.status, 0) << r.err;
  Json envelope = parse_line(r.out);
  EXPECT_EQ(keys(envelope), ENVELOPE_KEYS);
  EXPECT_TRUE(envelope.at("success").as_bool()) << r.out;
  // dbt's banner names the version, so this checks that the setup's dbt, not another one on PATH,
  // ran.
  EXPECT_NE(envelope.at("stdout").as_string().find("Running with dbt=" + setup().version),
            std::string::npos);
  EXPECT_EQ(envelope.at("stderr").as_string(), "");
  EXPECT_TRUE(fs::exists(project / "target" / "manifest.json"));
}

TEST_P(DbtCommands, CompileSelectsByDepthAndDefers) {
  fs::path project = copy_example(dir.path(), setup(), /*built=*/true);
  // Clearing compiled output leaves only the files this run writes, so absent files prove they
  // were not selected.
  fs::remove_all(project / "target" / "compiled");
  const fs::path compiled = project / "target" / "compiled" / "shop" / "models";

  // Without depth options only the named model compiles; its upstream staging model must stay
  // uncompiled.
  RunResult r = run("compile", {"model.shop.customers"}, project);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(parse_line(r.out).at("success").as_bool()) << r.out;
  EXPECT_TRUE(fs::exists(compiled / "marts" / "customers.sql"));
  EXPECT_FALSE(fs::exists(compiled / "staging" / "stg_customers.sql"));

  // Predecessor depth 1 adds direct parents such as stg_customers, but not the downstream
  // customer_ranking.
  r = run("compile", {"model.shop.customers", "--predecessor-depth", "1"}, project);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(parse_line(r.out).at("success").as_bool()) << r.out;
  EXPECT_TRUE(fs::exists(compiled / "staging" / "stg_customers.sql"));
  EXPECT_FALSE(fs::exists(compiled / "marts" / "customer_ranking.sql"));

  // Successor depth 1 adds customer_ranking. Earlier files are still present, so only the addition
  // is checked.
  r = run("compile", {"model.shop.customers", "--successor-depth", "1"}, project);
  EXPECT_TRUE(parse_line(r.out).at("success").as_bool()) << r.out;
  EXPECT_TRUE(fs::exists(compiled / "marts" / "customer_ranking.sql"));

  // Deferral to another target directory that holds a manifest, and the empty text for none.
  TempDir other;
  fs::path main_branch = copy_example(other.path(), setup(), /*built=*/true);
  // Two runs: one defers to a second built copy's target directory, which holds a manifest, and
  // one passes an empty path. Both must succeed with nothing on stderr.
  for (const std::string& deferral : {(main_branch / "target").string(), std::string()}) {
    SCOPED_TRACE("deferral to '" + deferral + "'");
    r = run("compile", {"model.shop.customers", "--deferral-target-dir", deferral}, project);
    ASSERT_EQ(r.status, 0) << r.err;
    Json envelope = parse_line(r.out);
    EXPECT_TRUE(envelope.at("success").as_bool()) << r.out;
    EXPECT_EQ(envelope.at("stderr").as_string(), "");
  }
}

TEST_P(DbtCommands, CompilationErrorIsPrintedAsDbtSaysIt) {
  fs::path project = copy_example(dir.path(), setup());
  // The broken model sits beside the selected one; dbt fails the run for the project even though
  // it is not selected.
  std::ofstream(project / "models" / "marts" / "broken.sql")
      << "select * from {{ ref('no_such_model') }}\n";
  RunResult r = run("compile", {"model.shop.customers"}, project);
  // Exit status stays 0: the failure is reported inside the envelope, not by the process.
  ASSERT_EQ(r.status, 0) << r.err;
  Json envelope = parse_line(r.out);
  EXPECT_EQ(keys(envelope), ENVELOPE_KEYS);
  EXPECT_FALSE(envelope.at("success").as_bool());
  // Not reshaped: dbt's console text stays in "stdout".
  EXPECT_NE(envelope.at("stdout").as_string().find("Compilation Error"), std::string::npos)
      << r.out;
  EXPECT_NE(envelope.at("stdout").as_string().find("no_such_model"), std::string::npos);
  EXPECT_EQ(envelope.at("stderr").as_string(), "");
}

TEST_P(DbtCommands, DocsGenerateRunsWithoutCompiling) {
  fs::path project = copy_example(dir.path(), setup(), /*built=*/true);
  // Removing compiled output first shows that docs-generate does not recreate it, since no compile
  // step runs.
  fs::remove_all(project / "target" / "compiled");
  RunResult r = run("docs-generate", {}, project);
  ASSERT_EQ(r.status, 0) << r.err;
  Json envelope = parse_line(r.out);
  EXPECT_EQ(keys(envelope), ENVELOPE_KEYS);
  EXPECT_NE(envelope.at("stdout").as_string().find("Building catalog"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(project / "target" / "compiled"));
  EXPECT_TRUE(envelope.at("success").as_bool()) << r.out;
  EXPECT_TRUE(fs::exists(project / "target" / "catalog.json"));
}

TEST_P(DbtCommands, GetAnswersDialectAndVersion) {
  fs::path project = copy_example(dir.path(), setup());
  struct Case {
    std::vector<std::string> words;
    std::string line;
  } cases[] = {
      {{"dialect"}, R"({"success": true, "stdout": "duckdb", "stderr": ""})"},
      {{"version", "dialect"},
       R"({"success": true, "stdout": ")" + setup().version + R"(", "stderr": ""})"},
      {{"Dialect"}, R"({"success": false, "stdout": "", "stderr": "Unknown key Dialect"})"},
      {{"--select"}, R"({"success": false, "stdout": "", "stderr": "Unknown key --select"})"},
  };
  for (const auto& c : cases) {
    RunResult r = run("get", c.words, project);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line + "\n");
  }
  // Without a key the call is a usage error: status 1, nothing on stdout, and the hint on stderr.
  RunResult r = run("get", {}, project);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("dialect or version"), std::string::npos) << r.err;

  // The answer is the dialect the caller named, whatever the project's profile says.
  r = run_vellumark({"get", "dialect", "--project-dir", project.string(), "--target-dir",
                     (project / "target").string(), "--dialect", "bigquery", "--version", "1.7"},
                    dbt_env(setup(), project));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"success": true, "stdout": "bigquery", "stderr": ""})"
                   "\n");
}

TEST_P(DbtCommands, DbtPassesItsExtraWordsThrough) {
  fs::path project = copy_example(dir.path(), setup(), /*built=*/true);
  // `-s stg_orders` must reach dbt unchanged, so only that model is run and stg_customers never
  // appears in dbt's text.
  RunResult r = run("dbt", {"run", "-s", "stg_orders", "--full-refresh"}, project);
  ASSERT_EQ(r.status, 0) << r.err;
  Json envelope = parse_line(r.out);
  EXPECT_TRUE(envelope.at("success").as_bool()) << r.out;
  const auto& text = envelope.at("stdout").as_string();
  EXPECT_NE(text.find("stg_orders"), std::string::npos) << r.out;
  EXPECT_EQ(text.find("stg_customers"), std::string::npos) << r.out;

  // No dbt subcommand: the error is answered, not raised.
  r = run("dbt", {}, project);
  EXPECT_EQ(r.status, 0) << r.err;
  envelope = parse_line(r.out);
  EXPECT_EQ(keys(envelope), ENVELOPE_KEYS);
  EXPECT_FALSE(envelope.at("success").as_bool());
  EXPECT_EQ(envelope.at("stdout").as_string(), "");
  EXPECT_FALSE(envelope.at("stderr").as_string().empty());
}

TEST_P(DbtCommands, MissingProjectEndsWithTheErrorReport) {
  const fs::path missing = dir.path() / "no-such-project";
  struct Case {
    std::string command;
    std::vector<std::string> words;
  } cases[] = {{"parse", {}},         {"compile", {"model.shop.customers"}},
               {"docs-generate", {}}, {"get", {"dialect"}},
               {"dbt", {"ls"}},       {"lineage", {"a", "--table-only"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    RunResult r = run(c.command, c.words, missing);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Project path do not exist: " + missing.string()), std::string::npos)
        << r.err;
  }
}

TEST_P(DbtCommands, MissingProfileIsAFailedRun) {
  fs::path project = copy_example(dir.path(), setup());
  // Removing the project's profiles.yml, dropping DBT_PROFILES_DIR and pointing HOME at the empty
  // test directory leaves dbt no profile to find.
  fs::remove(project / "profiles.yml");
  auto env = dbt_env(setup(), project);
  env["DBT_PROFILES_DIR"] = std::nullopt;
  env["HOME"] = dir.path().string(); // no ~/.dbt either
  std::vector<std::string> args = {"parse"};
  auto options = project_options(project, setup());
  args.insert(args.end(), options.begin(), options.end());
  RunResult r = run_vellumark(args, env);
  ASSERT_EQ(r.status, 0) << r.err;
  Json envelope = parse_line(r.out);
  EXPECT_EQ(keys(envelope), ENVELOPE_KEYS);
  EXPECT_FALSE(envelope.at("success").as_bool()) << r.out;
  // dbt 1.4 names the missing profile; dbt 1.7's runner names the missing profiles directory.
  std::string told = envelope.at("stdout").str() + envelope.at("stderr").str();
  // Either wording passes, as long as the caller is told why the run failed.
  EXPECT_TRUE(told.find("profile") != std::string::npos ||
              told.find((dir.path() / ".dbt").string()) != std::string::npos)
      << "the caller is not told why: " << r.out;
}

// Instances are named "dbt17" and "dbt14" from each setup's variable name.
INSTANTIATE_TEST_SUITE_P(Dbt, DbtCommands, ::testing::Values(DBT17_SETUP, DBT14_SETUP),
                         [](const auto& info) { return setup_name(info.param); });

} // namespace
} // namespace vellumark::e2e
