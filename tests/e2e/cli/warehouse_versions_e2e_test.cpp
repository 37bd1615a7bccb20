// validate, preview and describe end to end on each dbt the tests have (1.7 in-process, 1.4 as
// the executable), on DuckDB and on PostgreSQL: every dbt command line the warehouse
// operations build must be one that dbt accepts. Tests are selected by their names.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_support.hpp"
#include "foundation/json_file.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/process.hpp"

namespace vellumark::e2e {
namespace {

using foundation::Json;

// One parameter of the suite: the dbt install to drive and the warehouse dialect to use. SetUp
// compares the dialect with "postgres", and run copies it into every command's options.
struct Setting {
  DbtSetup dbt;
  std::string dialect;
};

void PrintTo(const Setting& s, std::ostream* os) {
  *os << "dbt " << s.dbt.version << " " << s.dialect;
}

class WarehouseOnEachDbt : public ::testing::TestWithParam<Setting> {
protected:
  // Each test gets a fresh built copy of the example project in its own temporary directory. For
  // PostgreSQL the copy's profile is repointed, and the models the tests read are built there
  // before any test body runs.
  void SetUp() override {
    project_ = copy_example(dir_.path(), dbt(), /*built=*/true);
    if (GetParam().dialect == "postgres") {
      // A schema of its own per dbt version, built by that dbt.
      std::ifstream in(project_ / "profiles.yml");
      std::string profiles{std::istreambuf_iterator<char>(in), {}};
      // The lengths 14 and 12 are those of "target: duckdb" and "schema: shop". If either text is
      // absent, find returns npos and replace throws, so the example profile must contain both.
      profiles.replace(profiles.find("target: duckdb"), 14, "target: postgres");
      // The schema is named after the dbt setup, so that the 1.7 and 1.4 runs never build into or
      // read each other's tables.
      profiles.replace(profiles.find("schema: shop"), 12, "schema: versions_" + setup_name(dbt()));
      std::ofstream(project_ / "profiles.yml") << profiles;
      foundation::ProcessOptions options;
      // In dbt's selector syntax a leading "+" also selects every ancestor. This builds stg_orders
      // and customers with everything upstream, so that preview and describe find real tables in
      // the new schema.
      options.argv = {dbt_bin(dbt()) + "/dbt", "build", "-s", "+stg_orders", "+customers"};
      options.cwd = project_;
      options.env = dbt_env(dbt(), project_);
      options.timeout = std::chrono::minutes(3);
      auto built = foundation::run_process(options);
      // A fatal failure in SetUp makes gtest skip the test body, so no command runs against an
      // unbuilt schema.
      ASSERT_TRUE(built.ok()) << built.stdout_text << built.stderr_text;
    }
  }

  const DbtSetup& dbt() const { return GetParam().dbt; }

  // Runs one vellumark command with the given words, then the project options, under the dbt
  // environment. It returns the first output line parsed as JSON. A nonzero exit is recorded as a
  // failure, but the output is still parsed.
  Json run(const std::string& command, std::vector<std::string> words) {
    std::vector<std::string> args = {command};
    args.insert(args.end(), words.begin(), words.end());
    auto options = project_options(project_, dbt());
    // The element at index 5 of project_options' vector is overwritten with this setting's
    // dialect. This depends on the order in which project_options builds that vector.
    options[5] = GetParam().dialect;
    args.insert(args.end(), options.begin(), options.end());
    RunResult result = run_vellumark(args, dbt_env(dbt(), project_));
    EXPECT_EQ(result.status, 0) << result.err;
    return parse_line(result.out);
  }

  // The id of the first generic test whose name begins with `prefix`.
  std::string test_id(const std::string& prefix) {
    // Ids are matched by prefix "test.shop." plus the name, in the order the manifest's nodes
    // object iterates. If several ids match, the first in that order wins.
    Json manifest = foundation::load_json_file(project_ / "target" / "manifest.json");
    for (const auto& [id, record] : manifest.at("nodes").as_object())
      if (id.starts_with("test.shop." + prefix))
        return id;
    // An empty id is returned after a non-fatal failure, so the test goes on and its commands fail
    // visibly.
    ADD_FAILURE() << "no test " << prefix;
    return "";
  }

  TempDir dir_;
  fs::path project_;
};

// For each record in the envelope's "stdout" array, this returns the first entry of its "errors",
// or a null Json when that list is empty. Comparing the result with a vector of nulls checks the
// record count and that no record failed.
std::vector<Json> first_errors(const Json& envelope) {
  std::vector<Json> out;
  for (const Json& record : envelope.at("stdout").as_array())
    out.push_back(record.at("errors").empty() ? Json() : record.at("errors")[0]);
  return out;
}

TEST_P(WarehouseOnEachDbt, ValidatePreviewAndDescribe) {
  const std::string test = test_id("not_null_customers_customer_id");
  Json validated = run("validate", {"model.shop.stg_orders", test, "--recompile"});
  ASSERT_TRUE(validated.at("success").as_bool()) << foundation::dumps(validated);
  // Two null entries mean one record per validated node (the model and the test), each without
  // errors.
  EXPECT_EQ(first_errors(validated), (std::vector<Json>{Json(), Json()}))
      << foundation::dumps(validated);

  Json previewed = run("preview", {"model.shop.stg_orders", "--limit", "2"});
  ASSERT_TRUE(previewed.at("success").as_bool()) << foundation::dumps(previewed);
  // The "preview" field holds JSON as a string, so it is parsed a second time to get the rows.
  Json rows = foundation::parse_json(previewed["stdout"][0]["preview"].str());
  ASSERT_EQ(rows.size(), 2u) << foundation::dumps(previewed);
  EXPECT_NE(rows[0].find("is_fulfilled"), nullptr);

  Json described = run("describe", {"model.shop.stg_orders", "--no-update"});
  ASSERT_TRUE(described.at("success").as_bool()) << foundation::dumps(described);
  const Json& columns = described["stdout"][0]["column_dict"];
  // stg_orders has five columns, in the order describe reports them: order_id first, is_fulfilled
  // last.
  ASSERT_EQ(columns.size(), 5u) << foundation::dumps(described);
  EXPECT_EQ(columns[0]["name"], Json("order_id"));
  EXPECT_EQ(columns[4]["name"], Json("is_fulfilled"));
}

TEST_P(WarehouseOnEachDbt, CompileSelectsATestByItsName) {
  const std::string test = test_id("unique_order_totals_order_id");
  // Removing the compiled output first makes the existence checks prove what this compile wrote,
  // rather than what the earlier build left.
  fs::remove_all(project_ / "target" / "compiled");
  Json compiled = run("compile", {test});
  ASSERT_TRUE(compiled.at("success").as_bool()) << foundation::dumps(compiled);
  // Selecting only the test compiles its SQL under the yml file that defines it. The model the
  // test is attached to must not be compiled with it.
  EXPECT_TRUE(fs::exists(project_ / "target" / "compiled" / "shop" / "models" / "marts" /
                         "_marts.yml" / "unique_order_totals_order_id.sql"));
  EXPECT_FALSE(fs::exists(project_ / "target" / "compiled" / "shop" / "models" / "marts" /
                          "order_totals.sql"));
}

// Four runs, one per dbt setup and dialect, named as setup_name plus "_" plus the dialect.
INSTANTIATE_TEST_SUITE_P(
    Dbt, WarehouseOnEachDbt,
    ::testing::Values(Setting{DBT17_SETUP, "duckdb"}, Setting{DBT17_SETUP, "postgres"},
                      Setting{DBT14_SETUP, "duckdb"}, Setting{DBT14_SETUP, "postgres"}),
    [](const auto& info) { return setup_name(info.param.dbt) + "_" + info.param.dialect; });

} // namespace
} // namespace vellumark::e2e
