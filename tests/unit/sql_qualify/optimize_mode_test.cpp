/*
 * Runs run_sql_tool in optimize mode with argument vectors and string streams for input, output
 * and errors, and checks the exit status and what each stream receives. The first test is
 * table-driven. Each case gives arguments, input, an expected output prefix, a status and a
 * fragment of the error text. A successful run must leave the error stream empty, and a rejected
 * one must leave the output empty. The second test checks that a statement that fails to parse
 * still lets a later statement in the same input be printed on its own line.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sql/tool/sql_tool.hpp"

namespace vellumark::sql {
namespace {

// Path built on VELLUMARK_FIXTURES_DIR, a macro the build must define; the last case uses a
// missing path instead to reach the schema-file error.
const std::string SCHEMA = std::string(VELLUMARK_FIXTURES_DIR) + "/sql_qualify/shop_schema.json";

struct ToolCase {
  std::vector<std::string> args;
  std::string input;
  // Expected prefix of the output stream; only that many characters are compared, so a trailing
  // parser message need not be spelled out.
  std::string output;
  // Exit status: 0 when the run is accepted even if some statements fail, and 2 for the option and
  // schema-file errors in the table.
  int status;
  std::string error; // a part of the message on the error stream
};

TEST(OptimizeMode, QualifiesAsTheLineageDoesThenRunsTheNamedRules) {
  // Three statements: one rewritten, one rejected while qualified (USING name), and one that does
  // not parse; the expected output spells out only the first two lines.
  const std::string nested = "SELECT x.a FROM (SELECT order_id AS a, amount AS b FROM orders) AS x "
                             "WHERE x.a IN (SELECT customer_id FROM customers);\n"
                             "SELECT nope FROM orders JOIN customers USING (name);\n"
                             "SELECT FROM WHERE;\n";
  const ToolCase cases[] = {
      // Every rule, in the analysis order: the last one quotes.
      {{"--dialect", "postgres", "--optimize", "--schema", SCHEMA},
       "SELECT x.a FROM (SELECT order_id AS a, amount AS b FROM orders) AS x",
       R"(SELECT "orders"."order_id" AS "a" FROM "orders" AS "orders")"
       "\n",
       0,
       ""},
      // The rules named, in the order named; a parse error and a qualification error per line.
      {{"--dialect", "duckdb", "--optimize", "--rules", "unnest_subqueries,pushdown_projections",
        "--schema", SCHEMA},
       nested,
       "SELECT x.a AS a FROM (SELECT orders.order_id AS a FROM orders AS orders) AS x LEFT JOIN "
       "(SELECT customers.customer_id AS _u_1 FROM customers AS customers GROUP BY "
       "customers.customer_id) AS _u_0 ON x.a = _u_0._u_1 WHERE NOT _u_0._u_1 IS NULL\n"
       "OptimizeError: Cannot automatically join: name.\n",
       0,
       ""},
      // Without a schema, unknown columns are inferred.
      {{"--dialect", "snowflake", "--optimize", "--rules", "normalize"},
       "select a from t where (a = 1 and b = 2) or c = 3",
       "SELECT T.A AS A FROM T AS T WHERE (T.A = 1 OR T.C = 3) AND (T.B = 2 OR T.C = 3)\n",
       0,
       ""},
      {{"--dialect", "postgres", "--optimize", "--rules", "normalize,qualify"},
       "SELECT 1",
       "",
       2,
       "unknown rule 'qualify'"},
      {{"--dialect", "postgres", "--optimize", "--rules", ""},
       "SELECT 1",
       "",
       2,
       "unknown rule ''"},
      {{"--dialect", "postgres", "--rules", "normalize"}, "SELECT 1", "", 2, "--rules"},
      {{"--dialect", "postgres", "--qualify", "--optimize"}, "SELECT 1", "", 2, "--qualify"},
      {{"--dialect", "postgres", "--optimize", "--schema", "/nonexistent/schema.json"},
       "SELECT 1",
       "",
       2,
       "/nonexistent/schema.json"},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(run_sql_tool(c.args, in, out, err), c.status);
    if (c.status == 0) {
      // The statements that fail to parse close the output here; their message is the parser's.
      EXPECT_EQ(out.str().substr(0, c.output.size()), c.output);
      // A ParseError line must appear exactly when the input contains SELECT FROM, which here is
      // only the nested input.
      EXPECT_EQ(out.str().find("ParseError: ") == std::string::npos,
                c.input.find("SELECT FROM") == std::string::npos);
      EXPECT_TRUE(err.str().empty()) << err.str();
    } else {
      // A rejected run writes nothing to output, only its message to the error stream.
      EXPECT_TRUE(out.str().empty());
      EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
    }
  }
}

TEST(OptimizeMode, ParseErrorsKeepTheirOwnLine) {
  std::istringstream in("SELECT FROM WHERE; SELECT 1");
  std::ostringstream out, err;
  EXPECT_EQ(run_sql_tool({"--dialect", "bigquery", "--optimize"}, in, out, err), 0);
  // rfind with position 0 tests that the output starts with the parse error.
  EXPECT_EQ(out.str().rfind("ParseError: ", 0), 0u) << out.str();
  // The second statement follows on its own line, with its generated alias quoted in BigQuery's
  // backticks.
  EXPECT_NE(out.str().find("\nSELECT 1 AS `_col_0`\n"), std::string::npos) << out.str();
}

} // namespace
} // namespace vellumark::sql
