// Forms that only some dialects read: each is read where the dialect's record has it and
// refused everywhere else, so a fact set on the wrong record shows here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sql/syntax/errors.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"

namespace sql = vellumark::sql;

namespace {

// FormCase holds one SQL text, the dialects that must accept it, and their printed form. A nullptr
// printed, as for the 'x' alias, checks acceptance only.
struct FormCase {
  const char* sql;
  std::set<std::string> readers; // dialects that read the form
  const char* printed;           // how the readers print it
};

// Every case is parsed in all seven dialects. Accepting the text in a dialect outside readers
// fails the test, and so does a ParseError in one inside it. For example, "FROM t SELECT a" is
// accepted only by duckdb, which prints it SELECT-first.
TEST(DialectForms, ReadOnlyWhereTheDialectHasThem) {
  const FormCase cases[] = {
      {"SELECT @p FROM t", {"bigquery"}, "SELECT @p FROM t"},
      {"SELECT a DIV b FROM t", {"databricks"}, "SELECT a DIV b FROM t"},
      {"SELECT a AS 'x' FROM t",
       {"neutral", "bigquery", "snowflake", "databricks", "redshift", "duckdb"},
       nullptr},
      {"SELECT [1, 2] FROM t",
       {"neutral", "bigquery", "snowflake", "databricks", "duckdb"},
       "SELECT [1, 2] FROM t"},
      {"FROM t SELECT a", {"duckdb"}, "SELECT a FROM t"},
      {"SELECT * FROM 'f.parquet'", {"duckdb"}, "SELECT * FROM 'f.parquet'"},
      {"SELECT * FROM t AT(OFFSET => -60)", {"snowflake"}, "SELECT * FROM t AT(OFFSET => -60)"},
      {"SELECT * FROM t BEFORE(STATEMENT => 'q')",
       {"snowflake"},
       "SELECT * FROM t BEFORE(STATEMENT => 'q')"},
      {"SELECT * FROM t SAMPLE (10)", {"snowflake"}, "SELECT * FROM t SAMPLE (10)"},
      {"SELECT * FROM t MATCH_RECOGNIZE (ORDER BY k PATTERN (a+ $) DEFINE a AS v > 0) AS m",
       {"snowflake"},
       "SELECT * FROM t MATCH_RECOGNIZE (ORDER BY k PATTERN (a+ $) DEFINE a AS v > 0) AS m"},
  };
  const char* dialects[] = {"neutral",  "bigquery", "snowflake", "databricks",
                            "redshift", "postgres", "duckdb"};
  for (const FormCase& c : cases) {
    for (const char* d : dialects) {
      SCOPED_TRACE(std::string(d) + ": " + c.sql);
      // readers is a set, so count gives 0 or 1.
      bool reads = c.readers.count(d) > 0;
      try {
        auto tree = sql::parse_one(c.sql, std::string_view(d));
        EXPECT_TRUE(reads) << "accepted";
        if (reads && c.printed) {
          EXPECT_EQ(sql::generate(*tree, false), c.printed);
        }
      } catch (const sql::ParseError& e) {
        // A refusal is expected exactly where the dialect is not among the readers; the message is
        // shown if it is.
        EXPECT_FALSE(reads) << e.what();
      }
    }
  }
}

// The same backtick-quoted `p.d.t` prints as three quoted parts in bigquery, but stays one name
// containing dots in databricks.
TEST(DialectForms, BacktickPathsSplitOnlyWhereTheyNameSeveralParts) {
  struct Case {
    const char* dialect;
    const char* printed;
  };
  const Case cases[] = {
      {"bigquery", "SELECT * FROM `p`.`d`.`t`"},
      {"databricks", "SELECT * FROM `p.d.t`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialect);
    auto tree = sql::parse_one("SELECT * FROM `p.d.t`", std::string_view(c.dialect));
    EXPECT_EQ(sql::generate(*tree, false), c.printed);
  }
}

} // namespace
