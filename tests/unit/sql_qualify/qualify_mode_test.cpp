/*
 * Tests the qualify mode of the SQL tool, either by calling run_qualify_mode on in-memory streams
 * or by driving run_sql_tool with command-line flags. Each input statement gives one output line,
 * which is either the qualified SQL or an error prefixed with its kind. A failing statement leaves
 * the status at 0. A schema file that cannot be read ends the run with status 2 and a message
 * naming the path. The last test also checks which JSON shapes schema_mapping_from_json accepts as
 * a schema mapping.
 */
#include "sql/tool/qualify_mode.hpp"
#include "sql/tool/sql_tool.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "foundation/json_reader.hpp"

namespace vellumark::sql {
namespace {

// Path of the shop schema fixture, built from the VELLUMARK_FIXTURES_DIR macro so the tests do not
// depend on the working directory.
const std::string SCHEMA = std::string(VELLUMARK_FIXTURES_DIR) + "/sql_qualify/shop_schema.json";

// Everything one call reports: its return status and the full text it wrote to each of the two
// streams.
struct ModeRun {
  int status;
  std::string out;
  std::string err;
};

// Wraps the input in a string stream so tests can state SQL inline; Postgres is the default, and
// its quoted identifiers show up as the double quotes in the expectations.
ModeRun run(std::string_view input, const std::optional<std::string>& schema,
            Dialect dialect = Dialect::Postgres) {
  std::istringstream in{std::string(input)};
  std::ostringstream out, err;
  int status = run_qualify_mode(dialect, schema, in, out, err);
  return {status, out.str(), err.str()};
}

TEST(QualifyMode, PrintsEachStatementOrItsError) {
  ModeRun r = run("SELECT amount FROM orders;\n"
                  "SELECT total FROM mart.daily;\n"
                  "SELECT name FROM customers JOIN orders USING (customer_id);\n"
                  "SELECT 1 FROM orders JOIN payments USING (payment_id);\n"
                  "SELECT nope FROM orders;\n"
                  "SELECT FROM WHERE;\n",
                  SCHEMA);
  // Statements that fail do not fail the run: their errors are printed where their SQL would be,
  // and the status is still 0.
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines;
  std::istringstream split(r.out);
  for (std::string line; std::getline(split, line);)
    lines.push_back(line);
  // Exactly one line per statement, in input order, so each index below matches the statement at
  // that position.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], R"(SELECT "orders"."amount" AS "amount" FROM "orders" AS "orders")");
  EXPECT_EQ(lines[1], R"(SELECT "daily"."total" AS "total" FROM "mart"."daily" AS "daily")");
  EXPECT_EQ(lines[2],
            R"(SELECT "customers"."name" AS "name" FROM "customers" AS "customers" JOIN )"
            R"("orders" AS "orders" ON "customers"."customer_id" = "orders"."customer_id")");
  // USING names payment_id, which does not resolve on both sides of the join, so no ON condition
  // can be built.
  EXPECT_EQ(lines[3], "OptimizeError: Cannot automatically join: payment_id.");
  EXPECT_EQ(lines[4], R"(OptimizeError: Column '"nope"' could not be resolved or is ambiguous)");
  // Only the prefix of the parse error is checked, not the rest of its message.
  EXPECT_EQ(lines[5].rfind("ParseError: ", 0), 0u) << lines[5];
}

TEST(QualifyMode, WithoutSchemaColumnsAreInferred) {
  // With no schema, the single table takes the unknown column, so it is qualified with T.
  ModeRun r = run("select A from T", std::nullopt, Dialect::Snowflake);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "SELECT \"T\".\"A\" AS \"A\" FROM \"T\" AS \"T\"\n");
}

// The lineage runs qualification with inference on and validation off; the tool reaches both.
TEST(QualifyMode, InferAndValidateFlags) {
  // A set of extra flags and the exact stdout they should produce for the same statement.
  struct Case {
    std::vector<std::string> flags;
    std::string output;
  };
  // orders is in the schema and kind is not one of its columns; with inference on, kind goes to
  // events, the one source the schema does not list.
  const std::string sql = "SELECT kind FROM events JOIN orders ON TRUE";
  const Case cases[] = {
      {{}, "OptimizeError: Column '\"kind\"' could not be resolved or is ambiguous\n"},
      {{"--no-validate"},
       R"(SELECT "kind" AS "kind" FROM "events" AS "events" JOIN "orders" AS "orders" ON TRUE)"
       "\n"},
      {{"--no-validate", "--infer-schema"},
       R"(SELECT "events"."kind" AS "kind" FROM "events" AS "events" JOIN "orders" AS "orders" )"
       "ON TRUE\n"},
  };
  for (const Case& c : cases) {
    // Every case shares the qualify setup and only appends its own flags, so a failing case is
    // reported by its flag list.
    std::vector<std::string> args{"--dialect", "postgres", "--qualify", "--schema", SCHEMA};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    std::istringstream in(sql);
    std::ostringstream out, err;
    EXPECT_EQ(run_sql_tool(args, in, out, err), 0);
    EXPECT_EQ(out.str(), c.output) << ::testing::PrintToString(c.flags);
  }
  // Qualification options without --qualify are a usage error.
  std::istringstream in(sql);
  std::ostringstream out, err;
  // Status 2 marks the usage error, and nothing reaches stdout.
  EXPECT_EQ(run_sql_tool({"--dialect", "postgres", "--no-validate"}, in, out, err), 2);
  EXPECT_TRUE(out.str().empty());
}

TEST(QualifyMode, UnreadableSchemaIsReported) {
  // The missing file stops the run before any statement is read, so stdout stays empty.
  ModeRun missing = run("SELECT 1", std::string("/nonexistent/schema.json"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.out.empty());
  EXPECT_NE(missing.err.find("/nonexistent/schema.json"), std::string::npos);

  // A column's type must be a string, so the number 1 is rejected.
  EXPECT_THROW(schema_mapping_from_json(foundation::parse_json(R"({"t": {"a": 1}})")),
               std::runtime_error);
  // The top level must be an object; an array is rejected.
  EXPECT_THROW(schema_mapping_from_json(foundation::parse_json(R"(["t"])")), std::runtime_error);
  // Nesting deeper than catalog, database and table is rejected.
  EXPECT_THROW(schema_mapping_from_json(
                   foundation::parse_json(R"({"a": {"b": {"c": {"d": {"x": "INT"}}}}})")),
               std::runtime_error);
  // Three levels of nesting flatten into one dotted table key whose columns come from the
  // innermost object.
  SchemaMapping nested =
      schema_mapping_from_json(foundation::parse_json(R"({"cat": {"db": {"t": {"x": "INT"}}}})"));
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0].first, "cat.db.t");
  EXPECT_EQ(nested[0].second, (ColumnTypes{{"x", "INT"}}));
}

} // namespace
} // namespace vellumark::sql
