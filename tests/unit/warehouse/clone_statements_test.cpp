// The schema clone's macro texts per dialect, against golden files: the statements each warehouse
// runs, names quoted, and no outside text left for Jinja to render.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/atomic_file.hpp"
#include "warehouse/clone_statements.hpp"
#include "warehouse/schema_clone.hpp"
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse {
namespace {

using foundation::DBTDialect;

std::string golden_text(DBTDialect dialect) {
  CloneMacroInput input;
  input.dialect = dialect;
  input.db = "analytics";
  input.prod_db = "analytics";
  input.prod_schema = "prod";
  input.clone_schema = "prod_clone";
  // A seed, and a name that would end a quote or render as Jinja if inserted as it stands.
  input.tables = {{"analytics", "prod", "raw_orders"},
                  {"analytics", "prod_extra", "o'k\"{{ x }}`"}};
  std::string text = "-- create\n" + create_clone_macro(input);
  input.dry_run = true;
  input.tables.resize(1);
  text += "-- create, dry run\n" + create_clone_macro(input);
  input.tables.clear();
  text += "-- create, nothing to copy\n" + create_clone_macro(input);
  text += "-- delete\n" + delete_clone_macro(dialect, "analytics", "prod_clone", false);
  text += "-- delete, dry run\n" + delete_clone_macro(dialect, "analytics", "it's", true);
  return text;
}

TEST(CloneStatements, MatchGoldenTextPerDialect) {
  for (DBTDialect dialect : foundation::ALL_DBT_DIALECTS) {
    const std::filesystem::path golden = std::filesystem::path(VELLUMARK_FIXTURES_DIR) /
                                         "warehouse" / "clone" /
                                         (std::string(foundation::to_string(dialect)) + ".sql");
    const std::string actual = golden_text(dialect);
    if (std::getenv("VELLUMARK_WRITE_GOLDEN") != nullptr)
      std::ofstream(golden, std::ios::binary) << actual;
    EXPECT_EQ(actual, foundation::read_file(golden)) << golden;
  }
}

// A warehouse without a record of its own would quietly borrow another's statements and quotes;
// the statements take the quote from the record, not from a table of their own.
TEST(CloneStatements, EveryWarehouseHasItsOwnRecord) {
  for (DBTDialect dialect : foundation::ALL_DBT_DIALECTS) {
    const WarehouseRecord& record = warehouse_record(dialect);
    EXPECT_EQ(record.dialect, dialect) << foundation::to_string(dialect);
    const std::string quote(1, record.identifier_quote);
    EXPECT_EQ(quote_identifier(dialect, "a b"), quote + "a b" + quote)
        << foundation::to_string(dialect);
  }
}

TEST(CloneStatements, QuotesNamesForEachDialect) {
  struct Case {
    DBTDialect dialect;
    std::string name;
    std::string quoted;
  };
  const Case cases[] = {
      {DBTDialect::POSTGRES, "Orders", "\"Orders\""},
      {DBTDialect::POSTGRES, "a\"b", "\"a\"\"b\""},
      {DBTDialect::BIGQUERY, "a`b\\c", "`a\\`b\\\\c`"},
      {DBTDialect::DATABRICKS, "x", "`x`"},
      // Snowflake folds plain names itself; quoting them would make them case-sensitive.
      {DBTDialect::SNOWFLAKE, "Orders", "Orders"},
      {DBTDialect::SNOWFLAKE, "my table", "\"my table\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quote_identifier(c.dialect, c.name), c.quoted) << c.name;
  EXPECT_EQ(jinja_string("it's \\ {{ x }}"), "'it\\'s \\\\ {{ x }}'");
}

} // namespace
} // namespace vellumark::warehouse

namespace vellumark::warehouse {
namespace {

// The run cost estimate plans the query a run SQL file materialises: an EXPLAIN of the DDL
// itself is refused by every warehouse.
TEST(RunSqlQuery, TheQueryInsideTheAdaptersDdl) {
  struct Case {
    const char* run_sql;
    const char* query;
  };
  const Case cases[] = {
      {"\n\n  create  table\n    \"db\".\"s\".\"t__dbt_tmp\"\n  \n    as\n  (\n"
       "    select (1) as x\n  );\n  ",
       "\n    select (1) as x\n  "},
      {"create view \"db\".\"s\".\"v\" as (\n  select 1\n);", "\n  select 1\n"},
      {"CREATE OR REPLACE TRANSIENT TABLE DB.S.T AS (SELECT 1)", "SELECT 1"},
      // A contract's column list, or no DDL at all: kept whole.
      {"create table t (x int); insert into t (select 1)",
       "create table t (x int); insert into t (select 1)"},
      {"select 1", "select 1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(query_of_run_sql(c.run_sql), c.query) << c.run_sql;
}

} // namespace
} // namespace vellumark::warehouse
