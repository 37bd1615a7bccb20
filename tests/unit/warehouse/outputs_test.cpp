// How the warehouse's answers become per-model records: saved plans, dbt's console text and
// dbt's own success flag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
#include "warehouse/describe.hpp"
#include "warehouse/describe_catalog.hpp"
#include "warehouse/preview.hpp"
#include "warehouse/validate.hpp"

namespace vellumark::warehouse {
namespace {

using foundation::DBTDialect;
using foundation::Json;

// Each test gets a fresh temporary directory as its project root, removed in TearDown; project()
// builds a DBTProject there for the given dialect.
class WarehouseOutputs : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp fills in the trailing six X characters of the buffer in place, which is why it is
    // given the string's mutable data.
    std::string pattern = (std::filesystem::temp_directory_path() / "vmk-wh-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  project::DBTProject project(DBTDialect dialect) {
    return project::DBTProject(root_, dialect, foundation::DBTVersion::v1_7);
  }
  std::string root_;
};

// The parameters come in the order out, saved, success, err, while the aggregate's fields are out,
// saved, err, success; the braces below reorder them to match.
MacroRunResult ran(std::string out, std::optional<std::string> saved, bool success = true,
                   std::string err = "") {
  return {std::move(out), std::move(saved), std::move(err), success};
}

// Each case reduces the record to (errors' type and msg, bytes_processed, cost). For Snowflake,
// the plan's 2,000,000,000,000 bytesAssigned yield cost 10.0. The Postgres and Databricks plans
// give neither.
TEST_F(WarehouseOutputs, ValidationReadsEachWarehousesAnswer) {
  const std::string snowflake_plan =
      R"([{"content": "{\"GlobalStats\": {\"bytesAssigned\": 2000000000000}}"}])";
  // The marker is "Database Error", and the message is the indented line after it, trimmed.
  // Postgres keeps the "002003:" prefix, Snowflake drops it.
  const std::string db_error = "x\nDatabase Error\n  002003: Object 'T': does not exist\n";
  struct Case {
    const char* name;
    DBTDialect dialect;
    MacroRunResult macro;
    Json expected; // errors' (type, msg) pairs, bytes, cost
  };
  const Case cases[] = {
      {"snowflake plan", DBTDialect::SNOWFLAKE, ran("", snowflake_plan),
       Json::array({Json::array(), 2000000000000LL, 10.0})},
      {"postgres plan", DBTDialect::POSTGRES, ran("", "[{\"QUERY PLAN\": \"Seq Scan\"}]"),
       Json::array({Json::array(), nullptr, nullptr})},
      {"databricks planning error, JSON rows", DBTDialect::DATABRICKS,
       ran("", R"([{"plan": "Error occurred during query planning: "}, {"plan": "no table t"}])"),
       Json::array(
           {Json::array({Json::array({"DatabaseError", "no table t"})}), nullptr, nullptr})},
      {"databricks plan", DBTDialect::DATABRICKS, ran("", R"([{"plan": "== Physical Plan =="}])"),
       Json::array({Json::array(), nullptr, nullptr})},
      {"postgres error keeps the code", DBTDialect::POSTGRES, ran(db_error, std::nullopt, false),
       Json::array(
           {Json::array({Json::array({"DatabaseError", "002003: Object 'T': does not exist"})}),
            nullptr, nullptr})},
      {"snowflake error drops the code", DBTDialect::SNOWFLAKE, ran(db_error, std::nullopt, false),
       Json::array({Json::array({Json::array({"DatabaseError", "Object 'T': does not exist"})}),
                    nullptr, nullptr})},
      // dbt failed without printing a marker (a broken project file): never "valid".
      {"failure without a marker", DBTDialect::POSTGRES,
       ran("", std::nullopt, false, "Parsing failed: bad yaml\n"),
       Json::array({Json::array({Json::array({"MiscellaneousError", "Parsing failed: bad yaml"})}),
                    nullptr, nullptr})},
      {"success without a result", DBTDialect::POSTGRES, ran("", std::nullopt, true),
       Json::array({Json::array(), nullptr, nullptr})},
  };
  // A new project is built for each case, in the same root directory.
  for (const auto& c : cases) {
    auto proj = project(c.dialect);
    // The second field carries the macro run and the third the model SQL.
    WarehouseCheck check{std::nullopt, c.macro, "select 1", std::nullopt};
    Json dict = process_validation_dialect(proj, "model.p.m", check).to_dict();
    Json errors = Json::array();
    for (const Json& error : dict["errors"].as_array())
      errors.push_back(Json::array({error["type"], error["msg"]}));
    EXPECT_EQ(Json::array({errors, dict["bytes_processed"], dict["cost"]}), c.expected) << c.name;
  }
}

// The error's context carries the model SQL with its blank line removed, and an empty adj_rules
// list as text.
TEST_F(WarehouseOutputs, ValidationErrorCarriesTheModelSql) {
  auto proj = project(DBTDialect::DUCKDB);
  WarehouseCheck check{std::nullopt, ran("Runtime Error\n  boom", std::nullopt, false),
                       "select 1\n\nfrom t", std::nullopt};
  Json dict = process_validation_dialect(proj, "model.p.m", check).to_dict();
  EXPECT_EQ(dict["errors"][0]["context"],
            Json::object({{"sql", "select 1\nfrom t"}, {"adj_rules", "[]"}}));
}

// The saved result file decides the preview even when the console shows a marker. An empty saved
// text is still a preview, not null. Output with no marker becomes a MiscellaneousError holding
// the whole text.
TEST_F(WarehouseOutputs, PreviewRecords) {
  struct Case {
    const char* name;
    MacroRunResult macro;
    Json expected; // errors' (type, msg), preview
  };
  const Case cases[] = {
      {"saved rows win over a marker", ran("Database Error x", "[{\"a\": 1}]"),
       Json::array({Json::array(), "[{\"a\": 1}]"})},
      {"empty result file", ran("", ""), Json::array({Json::array(), ""})},
      {"first marker in fixed order",
       ran("Database Error a\nRuntime Error  b ", std::nullopt, false),
       Json::array({Json::array({Json::array({"DatabaseError", "b"})}), nullptr})},
      {"no marker", ran("odd output", std::nullopt),
       Json::array({Json::array({Json::array({"MiscellaneousError", "odd output"})}), nullptr})},
  };
  for (const auto& c : cases) {
    auto proj = project(DBTDialect::POSTGRES);
    Json dict = process_preview_output(proj, "model.p.m", {c.macro, std::nullopt, ""}).to_dict();
    Json errors = Json::array();
    for (const Json& error : dict["errors"].as_array())
      errors.push_back(Json::array({error["type"], error["msg"]}));
    EXPECT_EQ(Json::array({errors, dict["preview"]}), c.expected) << c.name;
  }
}

// A ColumnLookup holds the console text and the columns read back. Columns win over any marker. An
// empty column list is a DatabaseError naming the node. Without columns or a marker, the error is
// FileNotFoundError with the console text, or with an empty message when there is no text.
TEST_F(WarehouseOutputs, DescribeRecords) {
  const Json two = foundation::parse_json(R"([{"name": "a", "type": "INT"}])");
  struct Case {
    const char* name;
    ColumnLookup lookup;
    Json expected; // errors' (type, msg), columns
  };
  const Case cases[] = {
      {"columns win over a marker", {"Database Error x", two}, Json::array({Json::array(), two})},
      {"marker without columns",
       {"x\nDatabase Error\n  no such table  \n", std::nullopt},
       Json::array({Json::array({Json::array({"DatabaseError", "no such table"})}), nullptr})},
      {"no rows",
       {"", Json::array()},
       Json::array({Json::array({Json::array(
                        {"DatabaseError", "No columns found for model.p.m in database."})}),
                    nullptr})},
      {"nothing saved, no marker",
       {"odd output", std::nullopt},
       Json::array({Json::array({Json::array({"FileNotFoundError", "odd output"})}), nullptr})},
      {"nothing at all",
       {std::nullopt, std::nullopt},
       Json::array({Json::array({Json::array({"FileNotFoundError", ""})}), nullptr})},
  };
  for (const auto& c : cases) {
    auto proj = project(DBTDialect::SNOWFLAKE);
    Json dict = process_describe_output(proj, "model.p.m", c.lookup).to_dict();
    Json errors = Json::array();
    for (const Json& error : dict["errors"].as_array())
      errors.push_back(Json::array({error["type"], error["msg"]}));
    EXPECT_EQ(Json::array({errors, dict["column_dict"]}), c.expected) << c.name;
  }
}

// Postgres puts the schema and table into string literals with each single quote doubled, so the
// quote and semicolon stay inside the literal. Snowflake and Redshift use relation_name as given.
TEST(DescribeStatements, NamesCannotChangeTheColumnQuery) {
  const RelationParts relation{R"("db"."it's"."t'; drop table x; --")", "it's",
                               "t'; drop table x; --"};
  EXPECT_EQ(column_query(warehouse_record(DBTDialect::POSTGRES), relation),
            "SELECT * FROM information_schema.columns WHERE table_schema = 'it''s' AND "
            "table_name = 't''; drop table x; --' ORDER BY ordinal_position\n");
  EXPECT_EQ(column_query(warehouse_record(DBTDialect::SNOWFLAKE), relation),
            "DESCRIBE TABLE " + relation.relation_name + "\n");
  EXPECT_EQ(column_query(warehouse_record(DBTDialect::REDSHIFT), relation),
            "SHOW COLUMNS FROM TABLE " + relation.relation_name + "\n");
}

// The catalog is keyed by column name, with indexes counted from zero. The second "a" overwrites
// the first one's type and index (BIGINT, 2) but keeps its place ahead of "b". Comparing dumps()
// texts makes the key order part of the check.
TEST(DescribeCatalog, EntriesCountFromZeroAndARepeatedNameKeepsItsFirstPlace) {
  Json columns = catalog_columns(
      foundation::parse_json(R"([{"name": "a", "type": "INT"}, {"name": "b", "type": "TEXT"}, )"
                             R"({"name": "a", "type": "BIGINT"}])"));
  EXPECT_EQ(foundation::dumps(columns),
            foundation::dumps(foundation::parse_json(
                R"({"a": {"type": "BIGINT", "index": 2, "name": "a", "comment": null}, )"
                R"("b": {"type": "TEXT", "index": 1, "name": "b", "comment": null}})")));
}

} // namespace
} // namespace vellumark::warehouse
