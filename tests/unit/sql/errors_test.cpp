// Text the parser must refuse with a ParseError (never a crash), and nesting and chain limits.
#include <gtest/gtest.h>

#include <string>

#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"

namespace sql = vellumark::sql;

namespace {

struct BadCase {
  const char* dialect;
  const char* sql;
};

TEST(ParseErrors, RefusedInputsGiveParseError) {
  const BadCase cases[] = {
      {"neutral", ""},
      {"neutral", "   -- only a comment"},
      {"neutral", "SELECT"},
      {"neutral", "SELECT 1 +"},
      {"neutral", "SELECT (1"},
      {"neutral", "SELECT 1)"},
      {"neutral", "SELECT * FROM"},
      {"neutral", "SELECT a FROM t WHERE"},
      {"neutral", "SELECT 'unterminated"},
      {"neutral", "SELECT \"unterminated"},
      {"neutral", "SELECT 1 /* unterminated"},
      {"neutral", "SELECT CASE END"},
      {"neutral", "SELECT CAST(a) FROM t"},
      {"neutral", "SELECT a FROM t JOIN"},
      {"neutral", "SELECT a FROM t GROUP BY"},
      {"neutral", "SELECT * FROM (a JOIN b ON a.k = b.k"},
      {"neutral", "SELECT a b c FROM t"},
      {"neutral", "WITH a AS (SELECT 1)"},
      // a VALUES list has no place for the WITH, which would be lost
      {"postgres", "WITH a AS (SELECT 1) VALUES (1)"},
      {"neutral", "SELECT 1 UNION"},
      // STRICT wants equal name sets, a side word says how unequal ones meet; lists are not empty
      {"bigquery", "SELECT a FROM t LEFT UNION ALL STRICT CORRESPONDING SELECT a FROM u"},
      {"bigquery", "SELECT a FROM t UNION ALL STRICT BY NAME SELECT a FROM u"},
      {"bigquery", "SELECT a FROM t UNION ALL BY NAME ON () SELECT a FROM u"},
      {"bigquery", "SELECT a FROM t UNION ALL CORRESPONDING BY a SELECT a FROM u"},
      {"neutral", "FROM t"},
      {"neutral", "INSERT INTO t VALUES (1)"},
      {"neutral", "SELECT a FROM t WHERE a IN (SELECT 1"},
      {"neutral", "SELECT \x01"},
      {"neutral", "SELECT 1 'two\nlines'"},
      {"neutral", "SELECT \"a\nb\" \"c\nd\" e"},
      {"bigquery", "SELECT `unterminated"},
      {"bigquery", "SELECT '''never closed"},
      {"postgres", "SELECT $$never closed"},
      {"postgres", "SELECT a::"},
      {"snowflake", "SELECT x FROM TABLE(FLATTEN(input => v)"},
      // MATCH_RECOGNIZE needs a pattern and its definitions; a bare $ means nothing elsewhere
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (ORDER BY a DEFINE b AS TRUE)"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (PATTERN (a b)"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (PATTERN () DEFINE a AS TRUE)"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (PATTERN (a) DEFINE a TRUE)"},
      {"snowflake",
       "SELECT * FROM t MATCH_RECOGNIZE (AFTER MATCH SKIP TO PATTERN (a) DEFINE a AS TRUE)"},
      {"snowflake", "SELECT $ FROM t"},
      {"duckdb", "SELECT {'a': 1"},
      // hex strings hold hex digits only; a variable is a name in braces
      {"snowflake", "SELECT x'1g'"},
      {"databricks", "SELECT ${a'b}"},
      {"databricks", "SELECT ${x"},
      {"postgres", "SELECT a OPERATOR(pg_catalog.) b FROM t"},
      {"postgres", "SELECT * FROM XMLTABLE('/r' PASSING d) AS x"},
      {"postgres", "SELECT SUM(x) OVER (ROWS UNBOUNDED PRECEDING EXCLUDE ALL) FROM t"},
      {"redshift", "SELECT * FROM # temp"},
      {"redshift", "SELECT a EXCLUDE z FROM t"},
      {"redshift", "SELECT a EXCLUDE a FROM t"},
      // reserved in BigQuery: UNNEST and FOR are no bare names (PIVOT and REPLACE are)
      {"bigquery", "SELECT unnest FROM t"},
      {"bigquery", "SELECT a FROM t WHERE for = 1"},
      // the unit was read as an operand: no amount is left before it
      {"bigquery", "SELECT INTERVAL 2- MONTH FROM t"},
      {"bigquery", "SELECT INTERVAL '-1'* DAY FROM t"},
      {"databricks", "SELECT a FROM t LATERAL VIEW explode"},
      {"postgres", "SELECT 1 FROM t ORDER BY a NULLS"},
      {"nosuchdialect", "SELECT 1"},
      // text that is not UTF-8, in a name, a string or a comment; escapes of no character
      {"neutral", "SELECT a\xa0 FROM t"},
      {"bigquery", "SELECT '\xa0'"},
      {"bigquery", "SELECT `\xc3`"},
      {"snowflake", "SELECT 1 -- \xff"},
      {"postgres", "SELECT \"\xe2\x80\""},
      {"snowflake", R"(SELECT '\uD800')"},
      {"bigquery", R"(SELECT '\U00110000')"},
      // unquoted names are ASCII only in these
      {"bigquery", "SELECT caf\u00e9 FROM t"},
      {"snowflake", "SELECT a FROM \u00e9t\u00e9"},
      {"databricks", "SELECT \u00e9 FROM t"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(std::string(c.dialect) + ": " + c.sql);
    try {
      sql::parse_one(c.sql, std::string_view(c.dialect));
      ADD_FAILURE() << "accepted";
    } catch (const sql::ParseError& e) {
      std::string message = e.what();
      EXPECT_FALSE(message.empty());
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

// A value read through one dialect's byte escapes may have no form in another dialect's SQL:
// refused, never printed as bytes that are not UTF-8.
TEST(ParseErrors, BytesThatAreNotUtf8AreEscapedOrRefused) {
  struct Case {
    const char* from;
    const char* sql;
    const char* to;
    const char* printed; // nullptr: refused
  };
  const Case cases[] = {
      {"postgres", R"(SELECT E'\xa0\u00e9')", "postgres", "SELECT E'\\xa0\u00e9'"},
      {"postgres", R"(SELECT E'\xa0')", "neutral", R"(SELECT E'\xa0')"},
      {"postgres", R"(SELECT E'\xa0')", "duckdb", R"(SELECT E'\xa0')"},
      {"bigquery", R"(SELECT b'\xa0\x00')", "bigquery", R"(SELECT b'\xa0\000')"},
      {"postgres", R"(SELECT E'\xa0')", "bigquery", nullptr},
      {"postgres", R"(SELECT E'\xa0')", "snowflake", nullptr},
      {"postgres", R"(SELECT E'\xa0')", "databricks", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": " + c.sql);
    auto tree = sql::parse_one(c.sql, *sql::dialect_from_name(c.from));
    sql::Dialect to = *sql::dialect_from_name(c.to);
    if (!c.printed) {
      EXPECT_THROW(sql::generate(tree->root(), to), sql::ParseError);
      continue;
    }
    std::string out = sql::generate(tree->root(), to);
    EXPECT_EQ(out, c.printed);
    EXPECT_TRUE(sql::equal(sql::parse_one(out, to)->root(), tree->root()));
  }
}

TEST(ParseErrors, ErrorKindsAreDistinct) {
  // Callers tell the two kinds apart by type; both are SqlError, neither is the other.
  try {
    throw sql::OptimizeError("Cannot automatically join: x");
  } catch (const sql::ParseError&) {
    FAIL() << "an OptimizeError caught as ParseError";
  } catch (const sql::OptimizeError& e) {
    EXPECT_STREQ(e.what(), "Cannot automatically join: x");
  }
  try {
    sql::parse_one("SELECT (", sql::Dialect::Neutral);
  } catch (const sql::OptimizeError&) {
    FAIL() << "a ParseError caught as OptimizeError";
  } catch (const sql::ParseError&) {
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

TEST(Depth, DeepNestingIsAParseErrorNotACrash) {
  const std::string inputs[] = {
      "SELECT " + repeat("(", 10000) + "1" + repeat(")", 10000),
      repeat("SELECT * FROM (", 5000) + "SELECT 1" + repeat(")", 5000),
      "SELECT " + repeat("NOT ", 10000) + "TRUE",
      "SELECT " + repeat("-", 10000) + "1",
      "SELECT " + repeat("f(", 10000) + "1" + repeat(")", 10000),
      "SELECT " + repeat("CASE WHEN a THEN ", 5000) + "1" + repeat(" END", 5000),
      "SELECT " + repeat("ARRAY[", 5000) + "1" + repeat("]", 5000),
      "SELECT CAST(a AS " + repeat("STRUCT<a ", 3000) + "INT" + repeat(">", 3000) + ")",
      "SELECT * FROM t WHERE a IN " + repeat("(SELECT a FROM t WHERE a IN ", 3000) + "(1)" +
          repeat(")", 3000),
      // Postfix and predicate runs nest their left side.
      "SELECT a" + repeat("::INT64", 5000),
      "SELECT a" + repeat("[0]", 5000),
      "SELECT a" + repeat(" IN (1)", 5000),
      "SELECT a" + repeat(" LIKE 'x'", 5000),
      // Runs that each stay within bounds but nest inside one another.
      "SELECT " + repeat("(", 4) + "a" + repeat(repeat("[0]", 400) + ")", 4),
  };
  for (const std::string& text : inputs) {
    EXPECT_THROW(sql::parse_one(text, sql::Dialect::DuckDB), sql::ParseError) << text.substr(0, 40);
  }
}

TEST(Depth, ModerateNestingWorks) {
  std::string text = "SELECT " + repeat("(", 50) + "1" + repeat(")", 50);
  auto tree = sql::parse_one(text, sql::Dialect::Neutral);
  EXPECT_EQ(sql::generate(tree->root(), sql::Dialect::Neutral), text);
}

TEST(Depth, LongChainsWorkAndRoundTrip) {
  std::string unions = "SELECT 0";
  for (int i = 1; i < 5000; ++i)
    unions += " UNION ALL SELECT " + std::to_string(i);
  std::string ands = "SELECT 1 FROM t WHERE a = 0";
  for (int i = 1; i < 20000; ++i)
    ands += " AND a = " + std::to_string(i);
  std::string ors = "SELECT x" + repeat(" OR x", 20000);
  std::string concat = "SELECT 'a'" + repeat(" || 'a'", 20000);
  std::string plus = "SELECT 1" + repeat(" + 1", 20000);
  std::string items = "SELECT 1" + repeat(", 1", 20000);
  std::string in_list = "SELECT * FROM t WHERE a IN (0" + repeat(", 0", 100000) + ")";
  for (const std::string& text : {unions, ands, ors, concat, plus, items, in_list}) {
    auto tree = sql::parse_one(text, sql::Dialect::Neutral);
    std::string out = sql::generate(tree->root(), sql::Dialect::Neutral);
    EXPECT_EQ(out, text);
    auto copy = sql::copy_tree(*tree);
    EXPECT_TRUE(sql::equal(copy->root(), tree->root()));
    EXPECT_FALSE(sql::structure(tree->root()).empty());
  }
}

TEST(Statements, SplitAtTopLevelSemicolons) {
  auto parts = sql::split_statements("SELECT ';'; SELECT (1);\n;  -- c\nSELECT $$a;b$$",
                                     sql::Dialect::Postgres);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "SELECT ';'");
  EXPECT_EQ(parts[1], " SELECT (1)");
  // Only the first statement of a text is parsed.
  auto tree = sql::parse_one("SELECT 1; SELECT 2", sql::Dialect::Neutral);
  EXPECT_EQ(sql::generate(tree->root(), sql::Dialect::Neutral), "SELECT 1");
}

} // namespace
