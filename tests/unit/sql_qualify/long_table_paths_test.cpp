// BigQuery INFORMATION_SCHEMA views written with more than three name parts
// (proj.region-us.INFORMATION_SCHEMA.TABLES) are tables like any other: their columns bind to
// them, a schema given under the whole path is found and the path prints back part by part.
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace vellumark::sql {
namespace {

using testing::qualified;

SchemaMapping views_schema() {
  return {{"proj.ds.INFORMATION_SCHEMA.COLUMNS",
           {{"table_name", "STRING"}, {"column_name", "STRING"}, {"data_type", "STRING"}}},
          {"proj.region-us.INFORMATION_SCHEMA.TABLES",
           {{"table_schema", "STRING"}, {"table_name", "STRING"}, {"table_type", "STRING"}}}};
}

struct Case {
  const char* sql;
  const char* with_schema;
  const char* without; // nullptr: as with the schema
};

TEST(LongTablePaths, ColumnsBindToTheView) {
  const Case cases[] = {
      {"SELECT table_name FROM proj.ds.INFORMATION_SCHEMA.TABLES",
       "SELECT tables.table_name AS table_name FROM proj.ds.INFORMATION_SCHEMA.TABLES AS tables",
       nullptr},
      // The schema is found under the whole path, project and region included.
      {"SELECT * FROM proj.`region-us`.INFORMATION_SCHEMA.TABLES",
       "SELECT tables.table_schema AS table_schema, tables.table_name AS table_name, "
       "tables.table_type AS table_type FROM proj.`region-us`.INFORMATION_SCHEMA.TABLES AS tables",
       "SELECT * FROM proj.`region-us`.INFORMATION_SCHEMA.TABLES AS tables"},
      // Another dataset's view of the same name has other columns.
      {"SELECT * FROM proj.other.INFORMATION_SCHEMA.COLUMNS",
       "SELECT * FROM proj.other.INFORMATION_SCHEMA.COLUMNS AS columns", nullptr},
      // Joined views with aliases: an unqualified column binds to the view that has it.
      {"SELECT column_name, t.table_type FROM proj.ds.INFORMATION_SCHEMA.COLUMNS AS c JOIN "
       "`proj.region-us.INFORMATION_SCHEMA.TABLES` t ON c.table_name = t.table_name",
       "SELECT c.column_name AS column_name, t.table_type AS table_type FROM "
       "proj.ds.INFORMATION_SCHEMA.COLUMNS AS c JOIN "
       "`proj`.`region-us`.`INFORMATION_SCHEMA`.`TABLES` AS t ON c.table_name = t.table_name",
       "SELECT column_name AS column_name, t.table_type AS table_type FROM "
       "proj.ds.INFORMATION_SCHEMA.COLUMNS AS c JOIN "
       "`proj`.`region-us`.`INFORMATION_SCHEMA`.`TABLES` AS t ON c.table_name = t.table_name"},
      // In a subquery, and read by the written view name as its qualifier.
      {"SELECT n FROM (SELECT COLUMNS.column_name AS n FROM `proj`.ds.INFORMATION_SCHEMA.COLUMNS)",
       "SELECT _q_0.n AS n FROM (SELECT columns.column_name AS n FROM "
       "proj.ds.INFORMATION_SCHEMA.COLUMNS AS columns) AS _q_0",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(qualified(c.sql, Dialect::BigQuery, views_schema()), c.with_schema);
    EXPECT_EQ(qualified(c.sql, Dialect::BigQuery, {}), c.without ? c.without : c.with_schema);
  }
}

TEST(LongTablePaths, QuotingAndDefaultsKeepThePath) {
  QualifyOptions options;
  options.db = "default_ds";
  options.catalog = "default_proj";
  EXPECT_EQ(qualified("SELECT table_name FROM proj.region-us.INFORMATION_SCHEMA.TABLES",
                      Dialect::BigQuery, views_schema(), options),
            "SELECT `tables`.`table_name` AS `table_name` FROM "
            "`proj`.`region-us`.`INFORMATION_SCHEMA`.`TABLES` AS `tables`");
  // Without quoting every name, the folded parts are quoted one by one where they need it (the
  // upper-case parts as in any BigQuery table path).
  options.identify = false;
  EXPECT_EQ(qualified("SELECT table_name FROM proj.region-us.INFORMATION_SCHEMA.TABLES",
                      Dialect::BigQuery, views_schema(), options),
            "SELECT tables.table_name AS table_name FROM "
            "proj.`region-us`.`INFORMATION_SCHEMA`.`TABLES` AS tables");
}

} // namespace
} // namespace vellumark::sql
