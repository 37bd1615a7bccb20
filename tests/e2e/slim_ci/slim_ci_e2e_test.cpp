// slim-ci against real dbt: the main branch's artifacts built by the test from the example
// project, and a pull-request copy of it with a change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "ci_pair.hpp"
#include "cli_support.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/json_file.hpp"
#include "foundation/process.hpp"

namespace vellumark::e2e {
namespace {

using foundation::Json;

// A singular dbt test fails when its query returns rows, and this query returns every customer, so
// a test with this text fails whenever the example has customers.
const char* const FAILING_TEST = "select * from {{ ref('customers') }}\n";

// The outcome of one slim-ci call: the process result, the JSON line it printed, and the run
// results that the pull request's target holds afterwards.
struct SlimCiRun {
  RunResult run;
  // This is parsed from stdout only when the exit status is 0; otherwise it stays a default Json,
  // which is why each test asserts the status before reading it.
  Json envelope;
  Json run_results; // null when the pull request's target holds none
};

// The fixture is parameterised by the dbt setup. Each test gets a fresh `dir`, and `postgres`
// selects the `--dialect` value that `slim_ci` passes.
class SlimCi : public ::testing::TestWithParam<DbtSetup> {
protected:
  const DbtSetup& setup() const { return GetParam(); }

  // The project and target are the pull-request copy, and main's artifacts come from main's target
  // with a trailing slash. `extra` goes last so that a test can add `--retry` or
  // `--artifacts-dir-last-run`.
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
    // profiles.yml is read before and after the run, and the two reads must match, so a slim-ci
    // run may not leave the profile changed.
    const std::string profiles_before = foundation::read_file(pair.pr / "profiles.yml");
    out.run = run_vellumark(args, dbt_env(setup(), pair.pr));
    EXPECT_EQ(foundation::read_file(pair.pr / "profiles.yml"), profiles_before);
    if (out.run.status == 0)
      out.envelope = parse_line(out.run.out);
    // run_results.json is read whatever the exit status, and only if it exists; when it is absent
    // `run_results` stays null, which the test of a previous run's results checks.
    const fs::path results = pair.pr / "target" / "run_results.json";
    if (fs::exists(results))
      out.run_results = foundation::load_json_file(results);
    return out;
  }

  // Maps the unique_id of each entry in "results" to its status. Callers look ids up with
  // operator[], so a node that was not built gives "" and fails the comparison instead of
  // throwing.
  static std::map<std::string, std::string> statuses(const Json& run_results) {
    std::map<std::string, std::string> out;
    for (const Json& r : run_results.at("results").as_array())
      out[r.at("unique_id").str()] = r.at("status").str();
    return out;
  }

  // A per-test temporary directory; make_pair is given its path for the main and pull-request
  // copies.
  TempDir dir;
  // False for the DuckDB suite; SlimCiPostgres sets it before its first slim_ci call.
  bool postgres = false;
};

// Appending a comment changes customers.sql's text, and a new test references customers. The build
// must take in customers, its child customer_ranking and the new test, and nothing unchanged.
TEST_P(SlimCi, BuildsTheChangeAndItsChildrenIntoTheCiSchema) {
  CiPair pair = make_pair(dir.path(), setup());
  append_to(pair.pr / "models" / "marts" / "customers.sql", "\n-- a comment of the pull request\n");
  // This query returns a row only when the count is zero, so the test passes while customers has
  // rows.
  append_to(pair.pr / "tests" / "assert_customers_exist.sql",
            "select 1 from (select count(*) as n from {{ ref('customers') }}) where n = 0\n");

  SlimCiRun r = slim_ci(pair, "41");
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_TRUE(r.envelope.at("success").as_bool()) << r.run.out;
  // The pull-request id names the CI schema: "41" gives vellumark_ci_41.
  EXPECT_NE(r.envelope.at("stdout").as_string().find("vellumark_ci_41.customers"),
            std::string::npos);
  auto built = statuses(r.run_results);
  EXPECT_EQ(built["model.shop.customers"], "success");
  EXPECT_EQ(built["model.shop.customer_ranking"], "success");
  EXPECT_EQ(built["test.shop.assert_customers_exist"], "pass");
  // The operator[] lookups above inserted other keys only, so a count of zero means stg_orders was
  // absent from the results.
  EXPECT_EQ(built.count("model.shop.stg_orders"), 0u); // unchanged: deferred to main
}

// A failing test still exits 0 and reports success false in the envelope; a non-zero exit status
// would mean the command itself failed.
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

// A passing run_results.json from main is offered as the last run's artifacts while the pull
// request's model cannot parse. No run_results.json may be left in the target, and a
// run_results.previous.json must exist instead.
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

// There are two runs under the same id, 45. The first builds customers and fails the test. Its
// results are kept as the last run, the test is rewritten, and `--retry` must rerun only what
// failed.
TEST_P(SlimCi, RetryRerunsWhatFailed) {
  if (setup().version == "1.4")
    GTEST_SKIP() << "dbt retry exists from dbt 1.6 on";
  CiPair pair = make_pair(dir.path(), setup());
  const fs::path test = pair.pr / "tests" / "assert_no_customers.sql";
  append_to(pair.pr / "models" / "marts" / "customers.sql", "\n-- a comment of the pull request\n");
  append_to(test, "select * from {{ ref('customers') }}\n");
  SlimCiRun failed = slim_ci(pair, "45");
  ASSERT_EQ(failed.run.status, 0) << failed.run.err;
  ASSERT_FALSE(failed.envelope.at("success").as_bool());
  ASSERT_EQ(statuses(failed.run_results)["model.shop.customers"], "success");

  fs::create_directories(dir.path() / "last");
  // The results are copied before the test is edited; the second run receives this directory as
  // its last run.
  fs::copy_file(pair.pr / "target" / "run_results.json", dir.path() / "last" / "run_results.json");
  // append_to adds to what the file holds, so the file is removed first and ends with only the new
  // query.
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

// Each test runs under dbt 1.7 and 1.4. The name is "dbt1" plus the version past "1.": "1.7" gives
// dbt17.
INSTANTIATE_TEST_SUITE_P(Dbt, SlimCi,
                         ::testing::Values(DbtSetup{"1.7", "VELLUMARK_DBT17_BIN"},
                                           DbtSetup{"1.4", "VELLUMARK_DBT14_BIN"}),
                         [](const auto& info) { return "dbt1" + info.param.version.substr(2); });

// A suite of its own, so that the PostgreSQL test can be instantiated with the 1.7 setup only.
class SlimCiPostgres : public SlimCi {};

TEST_P(SlimCiPostgres, PassingAndFailingPullRequests) {
  // The test stops at the first PostgreSQL variable that is unset or empty.
  for (const char* name : {"VELLUMARK_PG_HOST", "VELLUMARK_PG_PORT", "VELLUMARK_PG_USER",
                           "VELLUMARK_PG_PASSWORD", "VELLUMARK_PG_DBNAME"}) {
    ASSERT_FALSE(required_env(name).empty());
  }
  postgres = true;
  CiPair pair = make_pair(dir.path(), setup(), /*postgres=*/true);
  // The process id keeps CI schemas apart on the shared server: pid 1234 gives vellumark_ci_1234.
  const std::string id = std::to_string(::getpid());
  append_to(pair.pr / "models" / "marts" / "customers.sql", "\n-- a comment of the pull request\n");
  SlimCiRun passed = slim_ci(pair, id);
  ASSERT_EQ(passed.run.status, 0) << passed.run.err;
  EXPECT_TRUE(passed.envelope.at("success").as_bool()) << passed.run.out;
  EXPECT_EQ(statuses(passed.run_results)["model.shop.customers"], "success");
  // The raw file is searched, and there the relation sits inside a JSON string, so its double
  // quotes appear escaped as \".
  EXPECT_NE(foundation::read_file(pair.pr / "target" / "run_results.json")
                .find("\\\"vellumark_ci_" + id + "\\\".\\\"customers\\\""),
            std::string::npos);

  append_to(pair.pr / "tests" / "assert_no_customers.sql", FAILING_TEST);
  // The same id and the same copy run again, now with the failing test added.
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
