// Schema clone on BigQuery, its macros rendered and run by the stand-in as dbt-bigquery would:
// the statements sent, the clone schema's marker, and the refusal of a dataset made otherwise.
#include <gtest/gtest.h>

#include "../project/e2e_support.hpp"
#include "bigquery_standin.hpp"
#include "warehouse/schema_clone.hpp"

namespace vellumark::warehouse {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;
using foundation::Json;
using project::DBTProject;
using project::ToolResult;

// Data lives in shop-prod while jobs run in shop-jobs, so every expected statement must name
// shop-prod explicitly.
const char* PROFILES = R"(shop:
  target: bq
  outputs:
    bq:
      type: bigquery
      method: oauth
      project: shop-prod
      # Jobs run (and unqualified names resolve) in another project than the data's.
      execution_project: shop-jobs
      dataset: shop
      threads: 1
)";

// Builds a manifest node in shop-prod.shop whose alias equals its name, so relations below use
// `name`.
Json node(const std::string& type, const std::string& name, const std::string& materialized,
          const std::vector<std::string>& fqn) {
  Json path = Json::array();
  for (const std::string& part : fqn)
    path.push_back(part);
  return Json::object({{"resource_type", type},
                       {"database", "shop-prod"},
                       {"schema", "shop"},
                       {"name", name},
                       {"alias", name},
                       {"fqn", path},
                       {"config", Json::object({{"materialized", materialized}})}});
}

class BigQueryClone : public ::testing::Test {
protected:
  // The manifest holds a seed, a table and a view under staging, with no sources.
  void SetUp() override {
    ASSERT_FALSE(dbt_.bin().empty());
    shop_.write("profiles.yml", PROFILES);
    Json nodes = Json::object(
        {{"seed.shop.raw_orders", node("seed", "raw_orders", "seed", {"shop", "raw_orders"})},
         {"model.shop.customers", node("model", "customers", "table", {"shop", "customers"})},
         {"model.shop.stg_orders",
          node("model", "stg_orders", "view", {"shop", "staging", "stg_orders"})}});
    shop_.write("target/manifest.json",
                foundation::dumps(Json::object({{"nodes", nodes}, {"sources", Json::object()}})));
  }

  // The clone source is shop-prod.shop.
  CloneRequest production() {
    CloneRequest request;
    request.prod_db = "shop-prod";
    request.prod_schema = "shop";
    return request;
  }

  project::e2e::DbtOnPath dbt_{"VELLUMARK_DBT17_BIN"};
  project::e2e::ExampleCopy shop_;
  e2e::BigQueryStandIn standin_{shop_.path()};
};

TEST_F(BigQueryClone, CloneAgainDropAndRefuseAForeignDataset) {
  DBTProject proj(shop_.path(), DBTDialect::BIGQUERY, DBTVersion::v1_7);
  CloneRequest dry = production();
  dry.dry_run = true;
  ToolResult logged = create_clone(proj, "shop_clone", dry);
  ASSERT_TRUE(logged.success) << logged.out << logged.err;
  EXPECT_NE(logged.out.find("CREATE SCHEMA IF NOT EXISTS `shop-prod`.`shop_clone`"),
            std::string::npos)
      << logged.out;
  EXPECT_EQ(standin_.calls(), std::vector<std::string>{});

  // Only the seed and the table are cloned, then the marker table is created; the view is rebuilt
  // by dbt afterwards.
  const std::vector<std::string> cloned = {
      "statement CREATE SCHEMA IF NOT EXISTS `shop-prod`.`shop_clone`",
      "statement CREATE OR REPLACE TABLE `shop-prod`.`shop_clone`.`raw_orders` CLONE "
      "`shop-prod`.`shop`.`raw_orders`",
      "statement CREATE OR REPLACE TABLE `shop-prod`.`shop_clone`.`customers` CLONE "
      "`shop-prod`.`shop`.`customers`",
      "statement CREATE TABLE IF NOT EXISTS `shop-prod`.`shop_clone`.`vellumark_clone_marker` "
      "(vellumark_clone INT)",
  };
  // calls() empties the log each time, so each round is compared on its own.
  for (int round = 0; round < 2; ++round) { // into its own clone again: allowed
    ToolResult made = create_clone(proj, "shop_clone", production());
    ASSERT_TRUE(made.success) << made.out << made.err;
    std::vector<std::string> got = standin_.calls();
    // The one extra call is the dbt run that rebuilds the view.
    ASSERT_EQ(got.size(), cloned.size() + 1) << ::testing::PrintToString(got);
    // Then dbt rebuilds the view there.
    EXPECT_NE(got.back().find(R"("run", "-s", "fqn:shop.staging.stg_orders")"), std::string::npos)
        << got.back();
    got.pop_back();
    EXPECT_EQ(got, cloned);
  }

  ToolResult dropped = delete_clone_schema(proj, "shop_clone");
  ASSERT_TRUE(dropped.success) << dropped.out << dropped.err;
  // The log was emptied by calls() in the last round, so only the drop may appear.
  EXPECT_EQ(
      standin_.calls(),
      std::vector<std::string>{"statement DROP SCHEMA IF EXISTS `shop-prod`.`shop_clone` CASCADE"});

  // A dataset that exists without the marker holds someone's data: nothing runs on it.
  for (const ToolResult& refused : {create_clone(proj, "shop_foreign", production()),
                                    delete_clone_schema(proj, "shop_foreign")}) {
    EXPECT_FALSE(refused.success);
    EXPECT_NE(refused.out.find("Schema shop_foreign exists and was not made by a clone"),
              std::string::npos)
        << refused.out;
  }
  EXPECT_EQ(standin_.calls(), std::vector<std::string>{});
}

} // namespace
} // namespace vellumark::warehouse
