// The example project on PostgreSQL (the server of scripts/pg-service) with dbt 1.7: compile,
// the warehouse connection, and the profile patch seen by dbt.
#include <gtest/gtest.h>

#include <unistd.h>

#include "e2e_support.hpp"
#include "foundation/json_writer.hpp"
#include "project/project.hpp"

namespace vellumark::project {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;
using foundation::Json;

TEST(PostgresShop, CompileConnectionAndProfilePatch) {
  for (const char* name : {"VELLUMARK_PG_HOST", "VELLUMARK_PG_PORT", "VELLUMARK_PG_USER",
                           "VELLUMARK_PG_PASSWORD", "VELLUMARK_PG_DBNAME"}) {
    ASSERT_FALSE(e2e::required_env(name).empty());
  }
  e2e::DbtOnPath dbt("VELLUMARK_DBT17_BIN");
  ASSERT_FALSE(dbt.bin().empty());
  e2e::ExampleCopy shop;
  // The postgres target of the example, in a schema of this test's own.
  std::string schema = "vmk_e2e_" + std::to_string(::getpid());
  std::string profiles = shop.read("profiles.yml");
  profiles.replace(profiles.find("target: duckdb"), 14, "target: postgres");
  profiles.replace(profiles.find("schema: shop"), 12, "schema: " + schema);
  shop.write("profiles.yml", profiles);
  const std::string profiles_before = shop.read("profiles.yml");

  DBTProject project(shop.path(), DBTDialect::POSTGRES, DBTVersion::v1_7);
  project.get_db();
  // The profile's own text: dbt renders it, the project model does not.
  EXPECT_EQ(*project.db, Json("{{ env_var('VELLUMARK_PG_DBNAME') }}"));

  ToolResult compiled = project.dbt_compile(std::vector<std::string>{});
  ASSERT_TRUE(compiled.success) << compiled.out << compiled.err;
  project.mount_manifest({.force_read = true});
  auto relation = project.get_relation_name("model.shop.stg_orders");
  ASSERT_TRUE(relation.has_value());
  EXPECT_EQ(*relation, "\"" + e2e::required_env("VELLUMARK_PG_DBNAME") + "\".\"" + schema +
                           "\".\"stg_orders\"");

  // dbt compiles inside the schema switch against the patched profile.
  std::vector<foundation::VellumarkCliError> errors;
  auto compile_in_switch = [&](DBTProject& self, const std::optional<std::string>&) {
    ToolResult result = self.dbt_compile(std::vector<std::string>{"model.shop.stg_orders"});
    EXPECT_TRUE(result.success) << result.out << result.err;
    return self.get_compiled_sql("model.shop.stg_orders", {.errors = &errors});
  };
  auto sql = DBTProject::set_schema_temporarily("schema")(compile_in_switch)(
      project, std::optional<std::string>(schema + "_ci"));
  ASSERT_TRUE(sql.has_value()) << (errors.empty() ? "" : *errors[0].msg);
  EXPECT_NE(sql->find("\"" + schema + "_ci\".\"raw_orders\""), std::string::npos) << *sql;
  EXPECT_EQ(shop.read("profiles.yml"), profiles_before);

  // Queries on the connection that dbt's adapter opens.
  QueryResult one = project.run_query("select 1 as one, 'x' as letter");
  EXPECT_EQ(one.columns, (std::vector<std::string>{"one", "letter"}));
  EXPECT_EQ(foundation::dumps(one.rows), "[[1, \"x\"]]");
  EXPECT_EQ(project.connection->type, "postgres");
  project.run_query("create schema if not exists " + schema);
  project.run_query("create table " + schema + ".t as select 2 as v");
  EXPECT_EQ(foundation::dumps(project.run_query("select v from " + schema + ".t").rows), "[[2]]");
  project.run_query("drop schema " + schema + " cascade");
}

} // namespace
} // namespace vellumark::project
