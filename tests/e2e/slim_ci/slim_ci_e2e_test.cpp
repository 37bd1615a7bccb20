// slim-ci against real dbt: the main branch's artifacts built by the test from the example
// project, and a pull-request copy of it with a change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "cli_support.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/json_file.hpp"
#include "foundation/process.hpp"

namespace vellumark::e2e {
namespace {

using foundation::Json;

void replace_in(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = foundation::read_file(file);
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error(from + " not in " + file.string());
  text.replace(at, from.size(), to);
  foundation::write_file_atomically(file, text);
}

void append_to(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::app) << text;
}

// The main branch built by dbt itself, and a checkout of it for the pull request. The
// application's source table lives in a schema of its own, so that it is the same for both
// sides and only the pull request's own changes count as modified.
struct CiPair {
  fs::path main, pr;
};

CiPair make_pair(const fs::path& dir, const DbtSetup& setup, bool postgres = false) {
  CiPair pair{dir / "main", dir / "pr"};
  fs::copy(fs::path(VELLUMARK_SOURCE_DIR) / "examples" / "shop", pair.main,
           fs::copy_options::recursive);
  const std::string app = "app_" + std::to_string(::getpid());
  replace_in(pair.main / "models" / "staging" / "_sources.yml", "schema: \"{{ target.schema }}\"",
             "schema: " + app);
  replace_in(pair.main / "macros" / "create_app_tables.sql", "{{ target.schema }}.app_payments",
             app + ".app_payments");
  replace_in(pair.main / "dbt_project.yml", "  - \"{{ create_app_tables() }}\"",
             "  - \"create schema if not exists " + app + "\"\n  - \"{{ create_app_tables() }}\"");
  if (postgres) {
    replace_in(pair.main / "profiles.yml", "target: duckdb", "target: postgres");
    replace_in(pair.main / "profiles.yml", "schema: shop", "schema: main_" + app);
  }
  foundation::ProcessOptions build;
  build.argv = {dbt_bin(setup) + "/dbt", "build"};
  build.cwd = pair.main;
  build.env = dbt_env(setup, pair.main);
  build.timeout = std::chrono::minutes(3);
  auto built = foundation::run_process(build);
  if (!built.ok()) throw std::runtime_error("dbt build of main failed: " + built.stdout_text);

  fs::copy(pair.main, pair.pr, fs::copy_options::recursive);
  fs::remove_all(pair.pr / "target");
  fs::remove_all(pair.pr / "logs");
  // One warehouse for both sides, as in a real CI run.
  replace_in(pair.pr / "profiles.yml", "path: target/shop.duckdb",
             "path: " + (pair.main / "target" / "shop.duckdb").string());
  return pair;
}

const char* const FAILING_TEST = "select * from {{ ref('customers') }}\n";

struct SlimCiRun {
  RunResult run;
  Json envelope;
  Json run_results; // null when the pull request's target holds none
};

class SlimCi : public ::testing::TestWithParam<DbtSetup> {
protected:
  const DbtSetup& setup() const { return GetParam(); }

  SlimCiRun slim_ci(const CiPair& pair, const std::string& pr_id,
                    std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"slim-ci",
                                     "--project-dir",
                                     pair.pr.string(),
                                     "--target-dir",
                                     (pair.pr / "target").string(),
                                     "--artifacts-dir-main",
                                     (pair.main / "target").string() + "/",
                                     "--dialect",
                                     postgres ? "postgres" : "duckdb",
                                     "--version",
                                     setup().version,
                                     "--pr-id",
                                     pr_id};
    args.insert(args.end(), extra.begin(), extra.end());
    SlimCiRun out;
    const std::string profiles_before = foundation::read_file(pair.pr / "profiles.yml");
    out.run = run_vellumark(args, dbt_env(setup(), pair.pr));
    EXPECT_EQ(foundation::read_file(pair.pr / "profiles.yml"), profiles_before);
    if (out.run.status == 0) out.envelope = parse_line(out.run.out);
    const fs::path results = pair.pr / "target" / "run_results.json";
    if (fs::exists(results)) out.run_results = foundation::load_json_file(results);
    return out;
  }

  static std::map<std::string, std::string> statuses(const Json& run_results) {
    std::map<std::string, std::string> out;
    for (const Json& r : run_results.at("results").as_array())
      out[r.at("unique_id").str()] = r.at("status").str();
    return out;
  }

  TempDir dir;
  bool postgres = false;
};

TEST_P(SlimCi, BuildsTheChangeAndItsChildrenIntoTheCiSchema) {
  CiPair pair = make_pair(dir.path(), setup());
  append_to(pair.pr / "models" / "marts" / "customers.sql", "\n-- a comment of the pull request\n");
  append_to(pair.pr / "tests" / "assert_customers_exist.sql",
            "select 1 from (select count(*) as n from {{ ref('customers') }}) where n = 0\n");

  SlimCiRun r = slim_ci(pair, "41");
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_TRUE(r.envelope.at("success").as_bool()) << r.run.out;
  EXPECT_NE(r.envelope.at("stdout").as_string().find("vellumark_ci_41.customers"),
            std::string::npos);
  auto built = statuses(r.run_results);
  EXPECT_EQ(built["model.shop.customers"], "success");
  EXPECT_EQ(built["model.shop.customer_ranking"], "success");
  EXPECT_EQ(built["test.shop.assert_customers_exist"], "pass");
  EXPECT_EQ(built.count("model.shop.stg_orders"), 0u); // unchanged: deferred to main
}

TEST_P(SlimCi, AFailingTestIsAFailedBuildNotAnError) {
  CiPair pair = make_pair(dir.path(), setup());
  append_to(pair.pr / "tests" / "assert_no_customers.sql", FAILING_TEST);

  SlimCiRun r = slim_ci(pair, "42");
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_FALSE(r.envelope.at("success").as_bool()) << r.run.out;
  EXPECT_EQ(statuses(r.run_results)["test.shop.assert_no_customers"], "fail");
}

TEST_P(SlimCi, APullRequestThatChangesNothing) {
  CiPair pair = make_pair(dir.path(), setup());
  SlimCiRun r = slim_ci(pair, "43");
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_TRUE(r.envelope.at("success").as_bool()) << r.run.out;
  // dbt writes run results with nothing in them; the report says "nothing to build".
  ASSERT_FALSE(r.run_results.is_null());
  EXPECT_TRUE(r.run_results.at("results").as_array().empty());
}

TEST_P(SlimCi, APreviousRunsResultsNeverStandForThisRun) {
  CiPair pair = make_pair(dir.path(), setup());
  // The previous run passed; this one cannot even be parsed.
  fs::create_directories(dir.path() / "last");
  fs::copy_file(pair.main / "target" / "run_results.json",
                dir.path() / "last" / "run_results.json");
  append_to(pair.pr / "models" / "marts" / "customers.sql", "\n{{ ref( }}\n");

  SlimCiRun r = slim_ci(pair, "44", {"--artifacts-dir-last-run", (dir.path() / "last").string()});
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_FALSE(r.envelope.at("success").as_bool()) << r.run.out;
  EXPECT_TRUE(r.run_results.is_null());
  EXPECT_TRUE(fs::exists(pair.pr / "target" / "run_results.previous.json"));
}

TEST_P(SlimCi, RetryRerunsWhatFailed) {
  if (setup().version == "1.4") GTEST_SKIP() << "dbt retry exists from dbt 1.6 on";
  CiPair pair = make_pair(dir.path(), setup());
  const fs::path test = pair.pr / "tests" / "assert_no_customers.sql";
  append_to(pair.pr / "models" / "marts" / "customers.sql", "\n-- a comment of the pull request\n");
  append_to(test, "select * from {{ ref('customers') }}\n");
  SlimCiRun failed = slim_ci(pair, "45");
  ASSERT_EQ(failed.run.status, 0) << failed.run.err;
  ASSERT_FALSE(failed.envelope.at("success").as_bool());
  ASSERT_EQ(statuses(failed.run_results)["model.shop.customers"], "success");

  fs::create_directories(dir.path() / "last");
  fs::copy_file(pair.pr / "target" / "run_results.json", dir.path() / "last" / "run_results.json");
  fs::remove(test);
  append_to(test, "select * from {{ ref('customers') }} where customer_id is null\n");
  SlimCiRun retried =
      slim_ci(pair, "45", {"--retry", "--artifacts-dir-last-run", (dir.path() / "last").string()});
  ASSERT_EQ(retried.run.status, 0) << retried.run.err;
  EXPECT_TRUE(retried.envelope.at("success").as_bool()) << retried.run.out;
  auto rerun = statuses(retried.run_results);
  EXPECT_EQ(rerun["test.shop.assert_no_customers"], "pass");
  EXPECT_EQ(rerun.count("model.shop.customers"), 0u); // built by the first run: not again
}

INSTANTIATE_TEST_SUITE_P(Dbt, SlimCi,
                         ::testing::Values(DbtSetup{"1.7", "VELLUMARK_DBT17_BIN"},
                                           DbtSetup{"1.4", "VELLUMARK_DBT14_BIN"}),
                         [](const auto& info) { return "dbt1" + info.param.version.substr(2); });

class SlimCiPostgres : public SlimCi {};

TEST_P(SlimCiPostgres, PassingAndFailingPullRequests) {
  for (const char* name : {"VELLUMARK_PG_HOST", "VELLUMARK_PG_PORT", "VELLUMARK_PG_USER",
                           "VELLUMARK_PG_PASSWORD", "VELLUMARK_PG_DBNAME"}) {
    ASSERT_FALSE(required_env(name).empty());
  }
  postgres = true;
  CiPair pair = make_pair(dir.path(), setup(), /*postgres=*/true);
  const std::string id = std::to_string(::getpid());
  append_to(pair.pr / "models" / "marts" / "customers.sql", "\n-- a comment of the pull request\n");
  SlimCiRun passed = slim_ci(pair, id);
  ASSERT_EQ(passed.run.status, 0) << passed.run.err;
  EXPECT_TRUE(passed.envelope.at("success").as_bool()) << passed.run.out;
  EXPECT_EQ(statuses(passed.run_results)["model.shop.customers"], "success");
  EXPECT_NE(foundation::read_file(pair.pr / "target" / "run_results.json")
                .find("\\\"vellumark_ci_" + id + "\\\".\\\"customers\\\""),
            std::string::npos);

  append_to(pair.pr / "tests" / "assert_no_customers.sql", FAILING_TEST);
  SlimCiRun failed = slim_ci(pair, id);
  ASSERT_EQ(failed.run.status, 0) << failed.run.err;
  EXPECT_FALSE(failed.envelope.at("success").as_bool()) << failed.run.out;
  EXPECT_EQ(statuses(failed.run_results)["test.shop.assert_no_customers"], "fail");
}

INSTANTIATE_TEST_SUITE_P(Dbt, SlimCiPostgres,
                         ::testing::Values(DbtSetup{"1.7", "VELLUMARK_DBT17_BIN"}),
                         [](const auto& info) { return "dbt1" + info.param.version.substr(2); });

} // namespace
} // namespace vellumark::e2e
