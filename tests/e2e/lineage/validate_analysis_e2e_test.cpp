// validate --no-only-check-database: a model the warehouse accepts is analysed as SQL too, and
// what the analysis finds is the model's records; a model the warehouse rejects keeps the
// warehouse's record alone.
#include <gtest/gtest.h>

#include <fstream>

#include "../cli/cli_support.hpp"
#include "broken_models.hpp"
#include "foundation/json_reader.hpp"

namespace vellumark::e2e {
namespace {

using foundation::Json;

TEST(ValidateAnalysis, SqlAnalysisFollowsACleanWarehouseCheck) {
  const DbtSetup dbt17{"1.7", "VELLUMARK_DBT17_BIN"};
  TempDir dir;
  fs::path shop = copy_example(dir.path(), dbt17, /*built=*/true);
  add_broken_models(shop);
  std::ofstream(shop / "models" / "missing_table.sql") << "select * from no_such_table_here\n";
  std::vector<std::string> args = {"validate",
                                   "model.shop.order_totals",
                                   "model.shop.strict_using",
                                   "model.shop.missing_table",
                                   "model.shop.broken_parse",
                                   "--no-only-check-database",
                                   "--recompile"};
  auto options = project_options(shop, dbt17);
  args.insert(args.end(), options.begin(), options.end());
  RunResult run = run_vellumark(args, dbt_env(dbt17, shop));
  ASSERT_EQ(run.status, 0) << run.err;
  Json envelope = parse_line(run.out);
  ASSERT_TRUE(envelope.at("success").as_bool()) << run.out;
  const Json& results = envelope.at("stdout");
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0],
            foundation::parse_json(R"({"errors": [], "bytes_processed": null, "cost": null})"));

  const Json& joined = results[1].at("errors");
  ASSERT_EQ(joined.size(), 1u) << run.out;
  EXPECT_EQ(joined[0]["type"], Json("OptimizeError"));
  EXPECT_EQ(joined[0]["node_id"], Json("model.shop.strict_using"));
  EXPECT_EQ(joined[0]["msg"], Json("Cannot automatically join: order_id."));
  EXPECT_NE(joined[0]["context"]["sql"].str().find("shop_____main_____stg_orders"),
            std::string::npos);

  // The warehouse's own record, and no analysis after it.
  ASSERT_EQ(results[2].at("errors").size(), 1u);
  EXPECT_EQ(results[2]["errors"][0]["type"], Json("DatabaseError"));
  // SQL that is not one query is never sent: the record says so, and no analysis follows.
  ASSERT_EQ(results[3].at("errors").size(), 1u);
  EXPECT_EQ(results[3]["errors"][0]["type"], Json("ParseError"));
}

// Several nodes on PostgreSQL: each worker process runs the analysis of its own node.
TEST(ValidateAnalysis, WorkerProcessesAnalyseTheirNodes) {
  const DbtSetup dbt17{"1.7", "VELLUMARK_DBT17_BIN"};
  TempDir dir;
  fs::path shop = copy_example(dir.path(), dbt17, /*built=*/true);
  std::ifstream in(shop / "profiles.yml");
  std::string profiles{std::istreambuf_iterator<char>(in), {}};
  profiles.replace(profiles.find("target: duckdb"), 14, "target: postgres");
  profiles.replace(profiles.find("schema: shop"), 12, "schema: lineage_pool");
  std::ofstream(shop / "profiles.yml") << profiles;
  std::ofstream(shop / "models" / "plain.sql") << "select 1 as x\n";
  std::ofstream(shop / "models" / "strict_join.sql")
      << "select b.y from (select 1 as k) as a join (select 1 as y) as b on true\n"
         "join (select 1 as y) as c using (y)\n";
  std::vector<std::string> args = {"validate", "model.shop.plain", "model.shop.strict_join",
                                   "--no-only-check-database", "--recompile"};
  auto options = project_options(shop, dbt17);
  options[5] = "postgres";
  args.insert(args.end(), options.begin(), options.end());
  RunResult run = run_vellumark(args, dbt_env(dbt17, shop));
  ASSERT_EQ(run.status, 0) << run.err;
  Json envelope = parse_line(run.out);
  ASSERT_TRUE(envelope.at("success").as_bool()) << run.out;
  const Json& results = envelope.at("stdout");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].at("errors"), Json::array()) << run.out;
  ASSERT_EQ(results[1].at("errors").size(), 1u) << run.out;
  EXPECT_EQ(results[1]["errors"][0]["msg"], Json("Cannot automatically join: y."));
  EXPECT_EQ(results[1]["errors"][0]["dialect"], Json("postgres"));
}

} // namespace
} // namespace vellumark::e2e
