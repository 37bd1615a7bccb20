// The project model on the example project with real dbt: dbt 1.7 in-process through the
// bridge, and dbt 1.4 through its executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "e2e_support.hpp"
#include "foundation/error.hpp"
#include "foundation/json_file.hpp"
#include "project/project.hpp"

namespace vellumark::project {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;
using foundation::Json;

struct Setup {
  const char* name;
  DBTVersion version;
  const char* bin_variable;
};

class ShopFlow : public ::testing::TestWithParam<Setup> {};

std::set<std::string> as_set(const std::vector<std::string>& ids) {
  return {ids.begin(), ids.end()};
}

TEST_P(ShopFlow, OpenParseDocsGraphCompileAndQuery) {
  e2e::DbtOnPath dbt(GetParam().bin_variable);
  ASSERT_FALSE(dbt.bin().empty());
  e2e::ExampleCopy shop;
  const std::string profiles_before = shop.read("profiles.yml");
  DBTProject project(shop.path(), DBTDialect::DUCKDB, GetParam().version);

  // Build the warehouse; the seeds, models and tests of the example all pass.
  ToolResult built = project.run_dbt_command({"build"}, {.write_json = true});
  ASSERT_TRUE(built.success) << built.out << built.err;

  ToolResult parsed = project.dbt_parse();
  ASSERT_TRUE(parsed.success) << parsed.out << parsed.err;
  EXPECT_EQ(project.manifest_obj.has_value(), project.dbt1_5);
  // A run handed the parsed manifest object skips dbt's own parse.
  ToolResult reused = project.run_dbt_command(
      {"compile"},
      {.cli_args = std::vector<std::string>{"-s", "stg_orders"}, .use_manifest_obj = true});
  EXPECT_TRUE(reused.success) << reused.out << reused.err;
  project.mount_manifest();
  ASSERT_TRUE(project.manifest.has_value());
  EXPECT_TRUE(project.manifest->at("nodes").contains("model.shop.order_totals"));

  // Model graph and selection by depth.
  project.build_model_graph();
  const std::string totals = "model.shop.order_totals";
  EXPECT_EQ(as_set(project.model_graph->successors(totals)),
            (std::set<std::string>{"model.shop.stg_order_items", "model.shop.stg_products",
                                   "model.shop.stg_payments", "model.shop.stg_orders"}));
  EXPECT_FALSE(project.model_graph->has_node("seed.shop.raw_orders"));
  EXPECT_EQ(as_set(project.get_node_list(std::vector<std::string>{totals}, 1, 0)),
            (std::set<std::string>{totals, "model.shop.stg_order_items", "model.shop.stg_products",
                                   "model.shop.stg_payments", "model.shop.stg_orders"}));
  auto downstream =
      as_set(project.get_node_list(std::vector<std::string>{"model.shop.stg_orders"}, 0, 1));
  EXPECT_TRUE(downstream.count(totals));
  EXPECT_FALSE(downstream.count("model.shop.stg_products"));

  // Docs generation and the catalog.
  ToolResult docs = project.dbt_docs_generate();
  ASSERT_TRUE(docs.success) << docs.out << docs.err;
  project.mount_catalog();
  EXPECT_TRUE(project.catalog->at("nodes").contains(totals));

  // Compile of selected nodes and their compiled SQL.
  ToolResult compiled =
      project.dbt_compile(std::vector<std::string>{totals}, {.predecessor_depth = 1});
  ASSERT_TRUE(compiled.success) << compiled.out << compiled.err;
  auto path = project.get_compiled_sql_path(totals);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, *project.target_path + "/compiled/shop/models/marts/order_totals.sql");
  std::vector<foundation::VellumarkCliError> errors;
  auto sql = project.get_compiled_sql(totals, {.errors = &errors});
  ASSERT_TRUE(sql.has_value());
  EXPECT_EQ(sql->find("{{"), std::string::npos);
  EXPECT_NE(sql->find("stg_order_items"), std::string::npos);
  EXPECT_TRUE(errors.empty());

  // Deferred compile: a parent that was never built here is taken from the deferral state,
  // whose manifest puts it in a schema of its own.
  shop.write("models/deferral_parent.sql", "select 1 as x\n");
  shop.write("models/deferral_child.sql", "select x from {{ ref('deferral_parent') }}\n");
  ASSERT_TRUE(project.dbt_parse().success);
  project.mount_manifest({.force_read = true});
  Json state_manifest = *project.manifest;
  Json& parent = state_manifest["nodes"]["model.shop.deferral_parent"];
  parent.set("schema", "prod_state");
  parent.set("relation_name", "\"shop\".\"prod_state\".\"deferral_parent\"");
  e2e::ExampleCopy state;
  foundation::save_json_file(state.file("manifest.json"), state_manifest);
  project.deferral_target_path = state.path();
  auto deferred =
      project.get_compiled_sql("model.shop.deferral_child", {.errors = &errors, .defer = true});
  ASSERT_TRUE(deferred.has_value()) << (errors.empty() ? "" : *errors[0].msg);
  EXPECT_NE(deferred->find("\"prod_state\".\"deferral_parent\""), std::string::npos) << *deferred;
  e2e::fs::remove(shop.file("models/deferral_parent.sql"));
  e2e::fs::remove(shop.file("models/deferral_child.sql"));

  // A failing dbt test makes the run fail (dbt 1.4 prints no console marker for it).
  shop.write("tests/always_fails.sql", "select 1 as failing_row\n");
  ToolResult failing = project.run_dbt_command(
      {"test"}, {.cli_args = std::vector<std::string>{"-s", "always_fails"}});
  EXPECT_FALSE(failing.success) << failing.out;
  e2e::fs::remove(shop.file("tests/always_fails.sql"));

  // Regeneration that fails hands back no stale file.
  const std::string good_model = shop.read("models/marts/order_totals.sql");
  shop.write("models/marts/order_totals.sql", "select * from {{ ref('no_such_model') }}\n");
  auto stale = project.get_compiled_sql(totals, {.errors = &errors, .defer = true});
  EXPECT_FALSE(stale.has_value());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(*errors[0].msg, "Compiled SQL not found for order_totals");
  try {
    project.mount_manifest({.force_run = true});
    ADD_FAILURE() << "a failed forced parse went unnoticed";
  } catch (const foundation::VellumarkError& error) {
    EXPECT_NE(std::string(error.what()).find("dbt parse failed"), std::string::npos)
        << error.what();
  }
  shop.write("models/marts/order_totals.sql", good_model);

  // Everything dbt does inside the schema switch happens in the patched schema.
  auto seed_products = [](DBTProject& self, const std::optional<std::string>&) {
    return self.run_dbt_command({"seed"},
                                {.cli_args = std::vector<std::string>{"-s", "raw_products"}});
  };
  ToolResult switched = DBTProject::set_schema_temporarily("schema")(seed_products)(
      project, std::optional<std::string>("ci_switch"));
  EXPECT_TRUE(switched.success) << switched.out << switched.err;
  EXPECT_EQ(shop.read("profiles.yml"), profiles_before);

  // A query on the warehouse connection that dbt's adapter opened.
  QueryResult counted = project.run_query("select count(*) as n from ci_switch.raw_products");
  EXPECT_EQ(counted.columns, std::vector<std::string>{"n"});
  ASSERT_EQ(counted.rows.size(), 1u);
  EXPECT_GT(counted.rows.at(std::size_t{0}).at(std::size_t{0}).as_int(), 0);
  QueryResult totals_rows = project.run_query("select order_id from main.order_totals", 2);
  EXPECT_EQ(totals_rows.rows.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    DbtVersions, ShopFlow,
    ::testing::Values(Setup{"InProcess17", DBTVersion::v1_7, "VELLUMARK_DBT17_BIN"},
                      Setup{"Executable14", DBTVersion::v1_4, "VELLUMARK_DBT14_BIN"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vellumark::project
