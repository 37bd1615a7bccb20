// Sampling of BigQuery sources through the real bridge, with BigQuery's client answered by the
// stand-in: what each source is fetched with, in its own project and region, which sources are
// left out and why, quoted names, and the connection closed on every way out.
#include <gtest/gtest.h>

#include "../project/e2e_support.hpp"
#include "bigquery_standin.hpp"
#include "warehouse/source_sampling.hpp"

namespace vellumark::warehouse {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;
using foundation::Json;
using project::DBTProject;

// Source name, then its relation name as dbt writes it for BigQuery.
const std::pair<const char*, const char*> SOURCES[] = {
    {"customers", "`shop-prod`.`shop`.`customers`"},
    {"orders", "`shop-prod`.`shop`.`orders`"},
    {"order_totals", "`shop-prod`.`shop`.`order_totals`"},
    {"empty", "`shop-prod`.`shop`.`empty`"},
    {"huge", "`shop-prod`.`shop`.`huge`"},
    {"odd", "`shop-prod`.`shop`.`it's \\ odd`"},
    {"items", "`shop-prod`.`legacy`.`items`"},
    {"clicks", "`events-123`.`web`.`clicks`"},
    {"gone", "`shop-prod`.`shop`.`gone`"},
    {"four", "`a`.`b`.`c`.`d`"},
};

// BigQuery's answer for the table that is not there.
const std::string GONE = "404 GET https://bigquery.googleapis.com/bigquery/v2/projects/shop-prod/"
                         "datasets/shop/tables/gone?prettyPrint=false: Not found: Table "
                         "shop-prod:shop.gone";

// Builds the unique id each source gets in the written manifest. For example, "orders" gives
// "source.shop.raw.orders", which the tests pass in source_ids and compare with the ids in
// skipped.
std::string id_of(const std::string& name) {
  return "source.shop.raw." + name;
}

class SourceSampling : public ::testing::Test {
protected:
  void SetUp() override {
    // Fails the test at once when no dbt binary is configured, before any manifest is written.
    ASSERT_FALSE(dbt_.bin().empty());
    Json sources = Json::object();
    for (const auto& [name, relation] : SOURCES) {
      // The four-part relation is left out, so the default manifest holds nine sources; it appears
      // only after add_four_part_source.
      if (std::string(name) != "four")
        sources.set(id_of(name), Json::object({{"unique_id", id_of(name)},
                                               {"resource_type", "source"},
                                               {"relation_name", relation}}));
    }
    // Nodes are written empty, so sources are the only relations the manifest offers for sampling.
    shop_.write("target/manifest.json",
                foundation::dumps(Json::object({{"nodes", Json::object()}, {"sources", sources}})));
  }

  // The manifest with one more source, whose relation name has four parts.
  void add_four_part_source() {
    Json manifest = foundation::parse_json(shop_.read("target/manifest.json"));
    // SOURCES[9] is the "four" entry, so this index is tied to the array's order. The entry
    // carries only relation_name, which is enough to reach the four-part check.
    manifest["sources"].set(id_of("four"), Json::object({{"relation_name", SOURCES[9].second}}));
    shop_.write("target/manifest.json", foundation::dumps(manifest));
  }

  // The failures test expects an empty list after earlier cases made calls, so it relies on each
  // read returning only the calls made since the previous read.
  std::vector<std::string> calls() { return standin_.calls(); }

  // [[project, dataset, table], rows] per fetched source, then [id, reason] per skipped one.
  static std::pair<Json, Json> summary(const SourceSamplingResult& result) {
    // dfs and relations are parallel: entry i of one belongs to entry i of the other.
    EXPECT_EQ(result.dfs.size(), result.relations.size());
    Json fetched = Json::array();
    for (std::size_t i = 0; i < result.dfs.size(); ++i) {
      const TableAddress& t = result.relations[i];
      fetched.push_back(
          Json::array({Json::array({t.project_id, t.dataset_id, t.table_id}), result.dfs[i].rows}));
    }
    // Each skipped source becomes [id, reason], in the order the result lists them.
    Json skipped = Json::array();
    for (const SkippedSource& s : result.skipped)
      skipped.push_back(Json::array({s.id, s.reason}));
    return {fetched, skipped};
  }

  // Members are initialised in declaration order, so shop_ must stay above standin_, which is
  // built from shop_'s path.
  project::e2e::DbtOnPath dbt_{"VELLUMARK_DBT17_BIN"};
  project::e2e::ExampleCopy shop_;
  e2e::BigQueryStandIn standin_{shop_.path()};
};

// With a limit, a table whose row count fits is read whole with list_rows (customers, 3 rows). A
// bigger one is sampled and then limited. The region-us storage query appears once although
// several shop-prod tables need counts.
TEST_F(SourceSampling, EverySourceWithALimitCountedInItsOwnProjectAndRegion) {
  DBTProject proj(shop_.path(), DBTDialect::BIGQUERY, DBTVersion::v1_7);
  SamplingRequest request;
  request.limit = 100;
  auto [fetched, skipped] = summary(download(proj, request));
  // Fetched sources keep SOURCES order, with the three skipped ones dropped.
  EXPECT_EQ(fetched, foundation::parse_json(R"([
    [["shop-prod", "shop", "customers"],
     [[1, "Ann", [{"tag": "vip", "since": null}]], [2, "Bo", []], [3, "Cy", null]]],
    [["shop-prod", "shop", "orders"], [[1, 9.5], [2, 20], [3, 7.25], [4, 1], [5, 3]]],
    [["shop-prod", "shop", "huge"], [[1], [2], [3]]],
    [["shop-prod", "shop", "it's \\ odd"], [["a"], ["b"]]],
    [["shop-prod", "legacy", "items"], [["a1"], ["a2"], ["a3"], ["a4"]]],
    [["events-123", "web", "clicks"], [[1, "2026-01-01T00:00:00"]]]])"));
  // With a limit, a missing count, a count of 0 and a missing table each skip that source and the
  // run goes on. The missing table's reason ends with the client's message.
  EXPECT_EQ(skipped, foundation::parse_json(R"([
    ["source.shop.raw.order_totals", "no row count for shop-prod.shop.order_totals in region-us"],
    ["source.shop.raw.empty", "the row count of shop-prod.shop.empty is 0"],
    ["source.shop.raw.gone", "no table metadata for shop-prod.shop.gone: )" +
                                            GONE + R"("]])"));

  // Shared start of the row-count query run against a project's region INFORMATION_SCHEMA.
  const std::string storage =
      "select table_schema as dataset_id, table_name as table_id, total_rows from ";
  // For the odd name, get_table receives the table id with its single backslash, while the
  // generated query doubles the backslash inside backticks and leaves the apostrophe as it is.
  const std::vector<std::string> expected = {
      "connect",
      R"(get_table ["shop-prod", "shop", "customers"])",
      "query " + storage + "`shop-prod`.`region-us`.INFORMATION_SCHEMA.TABLE_STORAGE",
      R"(list_rows ["shop-prod", "shop", "customers"])",
      R"(get_table ["shop-prod", "shop", "orders"])",
      // The sample read nothing: the limit gives rows all the same.
      "query select * from `shop-prod`.`shop`.`orders` TABLESAMPLE SYSTEM (10.0 PERCENT)",
      "query select * from `shop-prod`.`shop`.`orders` limit 100",
      R"(get_table ["shop-prod", "shop", "order_totals"])",
      R"(get_table ["shop-prod", "shop", "empty"])",
      R"(get_table ["shop-prod", "shop", "huge"])",
      // 1e-11 percent rounds to 0.
      "query select * from `shop-prod`.`shop`.`huge` limit 100",
      R"(get_table ["shop-prod", "shop", "it's \\ odd"])",
      "query select * from `shop-prod`.`shop`.`it's \\\\ odd` TABLESAMPLE SYSTEM (5.0 PERCENT)",
      "query select * from `shop-prod`.`shop`.`it's \\\\ odd` limit 100",
      // No location known: both multi-regions.
      R"(get_table ["shop-prod", "legacy", "items"])",
      "query " + storage + "`shop-prod`.`region-eu`.INFORMATION_SCHEMA.TABLE_STORAGE",
      R"(list_rows ["shop-prod", "legacy", "items"])",
      R"(get_table ["events-123", "web", "clicks"])",
      "query " + storage + "`events-123`.`region-europe-west2`.INFORMATION_SCHEMA.TABLE_STORAGE",
      "query select * from `events-123`.`web`.`clicks` TABLESAMPLE SYSTEM (10.0 PERCENT)",
      R"(get_table ["shop-prod", "shop", "gone"])",
      "close",
  };
  // Comparing the whole list also proves that close is the last call and comes after the skipped
  // source.
  EXPECT_EQ(calls(), expected);
}

// Without a limit no row counts are queried: each given id is read whole, in the given order, and
// a repeated id is fetched again.
TEST_F(SourceSampling, GivenIdsWithoutALimitReadWhole) {
  DBTProject proj(shop_.path(), DBTDialect::BIGQUERY, DBTVersion::v1_7);
  SamplingRequest request;
  request.source_ids = {id_of("orders"), id_of("order_totals"), id_of("orders"), id_of("clicks")};
  SourceSamplingResult result = download(proj, request);
  auto [fetched, skipped] = summary(result);
  // Four results from four ids: the duplicate "orders" is not merged.
  ASSERT_EQ(fetched.size(), 4u);
  EXPECT_EQ(fetched[1],
            foundation::parse_json(R"([["shop-prod", "shop", "order_totals"], [[40.75]]])"));
  // Both reads of orders give the same relation and the same rows.
  EXPECT_EQ(fetched[0], fetched[2]);
  EXPECT_EQ(fetched[3][1].size(), 12u);
  // The column names of the whole read of clicks are kept along with its 12 rows.
  EXPECT_EQ(result.dfs[3].columns, (std::vector<std::string>{"click_id", "at"}));
  EXPECT_TRUE(skipped.empty());
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "connect",
                         R"(get_table ["shop-prod", "shop", "orders"])",
                         R"(list_rows ["shop-prod", "shop", "orders"])",
                         R"(get_table ["shop-prod", "shop", "order_totals"])",
                         "query select * from `shop-prod`.`shop`.`order_totals` ",
                         R"(get_table ["shop-prod", "shop", "orders"])",
                         R"(list_rows ["shop-prod", "shop", "orders"])",
                         R"(get_table ["events-123", "web", "clicks"])",
                         R"(list_rows ["events-123", "web", "clicks"])",
                         "close",
                     }));
}

// Each failure throws VellumarkError with the exact message, and the calls still start with
// connect and end with close.
TEST_F(SourceSampling, FailuresEndTheCallAndCloseTheConnection) {
  add_four_part_source();
  DBTProject proj(shop_.path(), DBTDialect::BIGQUERY, DBTVersion::v1_7);
  struct Case {
    std::vector<std::string> ids;
    std::optional<std::int64_t> limit;
    std::string message;
  };
  const Case cases[] = {
      {{id_of("customers"), "source.shop.raw.nowhere"},
       100,
       "Could not get relation name for node source.shop.raw.nowhere"},
      {{id_of("four")},
       std::nullopt,
       "Relation name `a`.`b`.`c`.`d` of node source.shop.raw.four is not project.dataset.table"},
      // Read whole, a table that is not there is a failure, in the client's own words.
      {{id_of("gone")}, std::nullopt, GONE},
  };
  // The same project object is reused across cases, so each case also checks that the previous
  // failure left no connection behind.
  for (const Case& c : cases) {
    SamplingRequest request;
    request.source_ids = c.ids;
    request.limit = c.limit;
    try {
      download(proj, request);
      // Reached only when download returns, and it reports which case failed to throw.
      ADD_FAILURE() << c.message;
    } catch (const foundation::VellumarkError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    std::vector<std::string> got = calls();
    ASSERT_FALSE(got.empty()) << c.message;
    EXPECT_EQ(got.front(), "connect") << c.message;
    EXPECT_EQ(got.back(), "close") << c.message;
    EXPECT_FALSE(proj.connection.has_value());
  }
  SamplingRequest negative;
  negative.limit = -1;
  EXPECT_THROW(download(proj, negative), std::invalid_argument);
  EXPECT_TRUE(calls().empty());
}

TEST_F(SourceSampling, OtherDialectsConnectToNothing) {
  DBTProject proj(shop_.path(), DBTDialect::DUCKDB, DBTVersion::v1_7);
  SamplingRequest request;
  request.limit = 100;
  SourceSamplingResult result = download(proj, request);
  EXPECT_TRUE(result.dfs.empty());
  EXPECT_TRUE(result.relations.empty());
  EXPECT_TRUE(proj.manifest.has_value());
  EXPECT_TRUE(calls().empty());
}

// The real adapter's connection closes, and a later query opens a new one.
TEST(ConnectionClose, OnDuckDB) {
  project::e2e::DbtOnPath dbt("VELLUMARK_DBT17_BIN");
  ASSERT_FALSE(dbt.bin().empty());
  project::e2e::ExampleCopy shop;
  shop.write("target/.keep", ""); // where the profile puts the database file
  DBTProject proj(shop.path(), DBTDialect::DUCKDB, DBTVersion::v1_7);
  EXPECT_EQ(proj.run_query("select 1 as x").rows, foundation::parse_json("[[1]]"));
  // After closing, the project holds no connection.
  proj.close_dbt_connection();
  EXPECT_FALSE(proj.connection.has_value());
  // A second close with nothing open is tolerated.
  proj.close_dbt_connection();
  // The next query opens a fresh connection and returns its own row.
  EXPECT_EQ(proj.run_query("select 2 as x").rows, foundation::parse_json("[[2]]"));
}

} // namespace
} // namespace vellumark::warehouse
