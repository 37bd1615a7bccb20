// The developer tool: statements split at top-level semicolons, one output line each.
#include <gtest/gtest.h>

#include <sstream>

#include "sql/tool/sql_tool.hpp"

namespace {

// Arguments, standard input, expected standard output and expected exit status.
struct ToolCase {
  std::vector<std::string> args;
  std::string input;
  std::string output;
  int status;
};

TEST(SqlTool, RegeneratesEachStatementOrReportsItsError) {
  // A statement that fails to parse prints a ParseError line in its place, and the rest still run
  // with status 0. A semicolon inside a string does not split statements. An unknown dialect or
  // option exits with 2 and prints nothing.
  const ToolCase cases[] = {
      {{"--dialect", "postgres"},
       "select a::int from t; select from where;\n-- note\nselect 'x;y'",
       "SELECT a::INT FROM t\nParseError: unexpected keyword 'from' at line 1, column 9\n"
       "SELECT 'x;y'\n",
       0},
      {{"--dialect", "bigquery", "--to", "neutral"},
       "SELECT `a b` FROM `p.d.t`",
       "SELECT \"a b\" FROM \"p\".\"d\".\"t\"\n",
       0},
      {{"--dialect", "snowflake", "--comments"},
       "SELECT a -- why\nFROM t",
       "SELECT /* why */ a FROM t\n",
       0},
      {{"--dialect", "oracle"}, "SELECT 1", "", 2},
      {{"--bogus"}, "SELECT 1", "", 2},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(vellumark::sql::run_sql_tool(c.args, in, out, err), c.status);
    EXPECT_EQ(out.str(), c.output);
    // Standard error must be empty exactly when the status is 0. A statement's parse error
    // therefore goes to output, not to error.
    EXPECT_EQ(err.str().empty(), c.status == 0);
  }
}

} // namespace
