// Schema clone of the built example project with real dbt, on DuckDB and on PostgreSQL: the
// clone and its rebuilt views, run SQL and costs against it, the drop, and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include "../project/e2e_support.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
#include "warehouse/schema_clone.hpp"
#include "warehouse/task_pool.hpp"

namespace vellumark::warehouse {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;
using foundation::Json;
using project::DBTProject;
using project::ToolResult;

// The rows of `sql`, run through dbt as a preview.
Json rows_of(DBTProject& proj, const std::string& sql) {
  PreviewRequest request;
  request.compiled_sql_list = CompiledSqlList{sql};
  foundation::CommandOutcome outcome =
      query_preview_parallel(proj, {"model.shop.customers"}, request);
  const Json& record = outcome.stdout_payload.at(std::size_t{0});
  EXPECT_TRUE(record.at("errors").empty()) << foundation::dumps(record);
  const Json& preview = record.at("preview");
  return preview.is_string() ? foundation::parse_json(preview.str()) : preview;
}

std::string text_of_rows(DBTProject& proj, const std::string& sql) {
  return foundation::dumps(rows_of(proj, sql));
}

struct Warehouse {
  DBTDialect dialect;
  std::string prod_db;
  std::string prod_schema;
};

CloneRequest production_of(const Warehouse& wh) {
  CloneRequest request;
  request.prod_db = wh.prod_db;
  request.prod_schema = wh.prod_schema;
  return request;
}

void clone_round_trip(DBTProject& proj, const Warehouse& wh, const std::string& clone) {
  ToolResult built = proj.run_dbt_command({"build", "--exclude", "resource_type:test"});
  ASSERT_TRUE(built.success) << built.out << built.err;
  proj.mount_manifest({.force_read = true});
  const std::string schema_count =
      "select count(*) as n from information_schema.schemata where schema_name = '" + clone + "'";

  // Refusals: nothing runs.
  EXPECT_THROW(create_clone(proj, std::string(), production_of(wh)), foundation::VellumarkError);
  for (const std::string& production : {wh.prod_schema, std::string("MAIN")}) {
    if (production == "MAIN" && wh.prod_schema != "main")
      continue;
    EXPECT_THROW(create_clone(proj, production, production_of(wh)), foundation::VellumarkError);
    EXPECT_THROW(delete_clone_schema(proj, production), foundation::VellumarkError);
  }
  EXPECT_THROW(delete_clone_schema(proj, std::nullopt), std::invalid_argument);

  // A dry run writes nothing.
  CloneRequest dry = production_of(wh);
  dry.dry_run = true;
  ToolResult logged = create_clone(proj, clone, dry);
  ASSERT_TRUE(logged.success) << logged.out << logged.err;
  EXPECT_NE(logged.out.find("CREATE SCHEMA IF NOT EXISTS"), std::string::npos) << logged.out;
  EXPECT_EQ(text_of_rows(proj, schema_count), "[{\"n\": 0}]");

  ToolResult made = create_clone(proj, clone, production_of(wh));
  ASSERT_TRUE(made.success) << made.out << made.err;
  EXPECT_EQ(text_of_rows(proj, "select count(*) as n from " + clone + ".customers"),
            text_of_rows(proj, "select count(*) as n from " + wh.prod_schema + ".customers"));
  EXPECT_EQ(text_of_rows(proj, "select table_name from information_schema.tables where "
                               "table_schema = '" +
                                   clone +
                                   "' and table_name = 'stg_orders' "
                                   "and table_type = 'VIEW'"),
            "[{\"table_name\": \"stg_orders\"}]");
  // Cloning again into its own clone is allowed.
  ToolResult again = create_clone(proj, clone, production_of(wh));
  EXPECT_TRUE(again.success) << again.out << again.err;

  ToolResult run_sql =
      generate_cloned_run_sql_files(proj, clone, std::vector<std::string>{"model.shop.customers"});
  ASSERT_TRUE(run_sql.success) << run_sql.out << run_sql.err;
  std::vector<foundation::VellumarkCliError> errors;
  auto sql =
      proj.get_compiled_sql("model.shop.customers", {.errors = &errors, .get_run_sql = true});
  ASSERT_TRUE(sql.has_value());
  EXPECT_NE(sql->find(clone), std::string::npos) << *sql;

  // One node: several would start worker processes of this test program.
  Json costs = get_run_costs(proj, std::vector<std::string>{"model.shop.customers"});
  ASSERT_TRUE(costs.is_array());
  EXPECT_EQ(costs.size(), 1u) << foundation::dumps(costs);
  // The run SQL is accepted by the warehouse; an error record is no estimate.
  EXPECT_EQ(costs.at(std::size_t{0}).at("errors"), Json::array()) << foundation::dumps(costs);
  EXPECT_TRUE(costs.at(std::size_t{0}).contains("cost")) << foundation::dumps(costs);

  ToolResult kept = delete_clone_schema(proj, clone, true);
  EXPECT_TRUE(kept.success) << kept.out << kept.err;
  EXPECT_EQ(text_of_rows(proj, schema_count), "[{\"n\": 1}]");
  ToolResult dropped = delete_clone_schema(proj, clone);
  EXPECT_TRUE(dropped.success) << dropped.out << dropped.err;
  EXPECT_EQ(text_of_rows(proj, schema_count), "[{\"n\": 0}]");

  // A schema made otherwise is never replaced nor dropped.
  const std::string foreign = clone + "_foreign";
  auto build_view = [](DBTProject& self, const std::optional<std::string>&) {
    return self.run_dbt_command({"seed", "-s", "raw_orders"});
  };
  ToolResult other = DBTProject::set_schema_temporarily("clone_schema")(build_view)(
      proj, std::optional<std::string>(foreign));
  ASSERT_TRUE(other.success) << other.out << other.err;
  for (const ToolResult& refused :
       {create_clone(proj, foreign, production_of(wh)), delete_clone_schema(proj, foreign)}) {
    EXPECT_FALSE(refused.success);
    EXPECT_NE(refused.out.find("was not made by a clone"), std::string::npos) << refused.out;
  }
  EXPECT_EQ(text_of_rows(proj, "select count(*) as n from " + foreign + ".raw_orders"),
            text_of_rows(proj, "select count(*) as n from " + wh.prod_schema + ".raw_orders"));
}

// dbt's relation cache can lose track of a view's rename when several threads rebuild views of
// one schema at once ("Cache inconsistency detected"), more often on a loaded machine: the round
// trips rebuild with one thread.
void one_thread(project::e2e::ExampleCopy& shop) {
  std::string profiles = shop.read("profiles.yml");
  for (std::size_t at; (at = profiles.find("threads: 4")) != std::string::npos;)
    profiles.replace(at, 10, "threads: 1");
  shop.write("profiles.yml", profiles);
}

TEST(SchemaClone, DuckDBRoundTrip) {
  project::e2e::DbtOnPath dbt("VELLUMARK_DBT17_BIN");
  ASSERT_FALSE(dbt.bin().empty());
  project::e2e::ExampleCopy shop;
  one_thread(shop);
  DBTProject proj(shop.path(), DBTDialect::DUCKDB, DBTVersion::v1_7);
  clone_round_trip(proj, {DBTDialect::DUCKDB, "shop", "main"}, "shop_clone");
}

TEST(SchemaClone, PostgresRoundTrip) {
  project::e2e::DbtOnPath dbt("VELLUMARK_DBT17_BIN");
  ASSERT_FALSE(dbt.bin().empty());
  const std::string dbname = project::e2e::required_env("VELLUMARK_PG_DBNAME");
  ASSERT_FALSE(dbname.empty());
  project::e2e::ExampleCopy shop;
  one_thread(shop);
  const std::string schema = "vmk_clone_" + std::to_string(::getpid());
  std::string profiles = shop.read("profiles.yml");
  profiles.replace(profiles.find("target: duckdb"), 14, "target: postgres");
  profiles.replace(profiles.find("schema: shop"), 12, "schema: " + schema);
  shop.write("profiles.yml", profiles);
  DBTProject proj(shop.path(), DBTDialect::POSTGRES, DBTVersion::v1_7);
  clone_round_trip(proj, {DBTDialect::POSTGRES, dbname, schema}, schema + "_c");
  // Leave the server as it was.
  for (const std::string& leftover : {schema + "_c_foreign", schema})
    proj.run_query("drop schema if exists \"" + leftover + "\" cascade");
}

} // namespace
} // namespace vellumark::warehouse
