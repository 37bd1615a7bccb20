/*
 * Tests how identifiers are case-folded and quoted for each dialect: normalize_identifiers on a
 * whole statement, normalize_name on one name, quote_identifiers in quote-all and
 * quote-when-needed modes, and quoted_identifier escaping a raw name. Each statement test parses
 * with parse_one, changes the tree, and compares the text from generate.
 */
#include <gtest/gtest.h>

#include "sql/qualify/normalize_identifiers.hpp"
#include "sql/qualify/quote_identifiers.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/names.hpp"
#include "sql/syntax/parser.hpp"

namespace vellumark::sql {
namespace {

// Folds the identifiers of the parsed tree for dialect d and prints the result in that same
// dialect.
std::string normalized(std::string_view sql, Dialect d) {
  auto tree = parse_one(sql, d);
  return generate(normalize_identifiers(tree->root(), d), d, false);
}

// The same statement runs through each dialect. Postgres and Neutral lower-case unquoted names but
// keep "Quoted". Redshift and DuckDB also fold the quoted name. Snowflake upper-cases unquoted
// names only.
TEST(NormalizeIdentifiers, EachWarehouseFoldsItsOwnWay) {
  const char* sql = R"(SELECT Col, "Quoted" FROM Sch.Tbl AS T)";
  struct Case {
    Dialect dialect;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {Dialect::Postgres, sql, R"(SELECT col, "Quoted" FROM sch.tbl AS t)"},
      // Redshift folds quoted names too, unless case sensitivity is switched on.
      {Dialect::Redshift, sql, R"(SELECT col, "quoted" FROM sch.tbl AS t)"},
      {Dialect::Snowflake, sql, R"(SELECT COL, "Quoted" FROM SCH.TBL AS T)"},
      {Dialect::DuckDB, sql, R"(SELECT col, "quoted" FROM sch.tbl AS t)"},
      {Dialect::Databricks, "SELECT Col, `Quoted` FROM Sch.Tbl AS T",
       "SELECT col, `quoted` FROM sch.tbl AS t"},
      // BigQuery: columns and aliases ignore case, table paths keep it.
      {Dialect::BigQuery, "SELECT Col, `Quoted` FROM `My-Proj`.Sch.Tbl AS T",
       "SELECT col, `quoted` FROM `My-Proj`.Sch.Tbl AS t"},
      // ... except a one-part name that refers to a CTE, which is an alias.
      {Dialect::BigQuery, "WITH Recent AS (SELECT 1 AS X) SELECT x FROM RECENT",
       "WITH recent AS (SELECT 1 AS x) SELECT x FROM recent"},
      {Dialect::Neutral, sql, R"(SELECT col, "Quoted" FROM sch.tbl AS t)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(normalized(c.text, c.dialect), c.expected) << dialect_name(c.dialect);
}

// With the second argument false, Snowflake upper-cases the name; with true it keeps it, as with
// unquoted Col and quoted "Quoted" above. BigQuery lower-cases even with true, while the extra
// true argument leaves its name as written.
TEST(NormalizeIdentifiers, NameRule) {
  EXPECT_EQ(normalize_name("MiXed", false, Dialect::Snowflake), "MIXED");
  EXPECT_EQ(normalize_name("MiXed", true, Dialect::Snowflake), "MiXed");
  EXPECT_EQ(normalize_name("MiXed", true, Dialect::BigQuery), "mixed");
  EXPECT_EQ(normalize_name("MiXed", false, Dialect::BigQuery, true), "MiXed");
}

// With identify true every name is quoted. With false only names that would not read back
// unchanged are quoted: mixed case that would fold, a space, or a keyword such as select. In
// Snowflake that means lower-case "lower" stays quoted and UPPER stays bare.
TEST(QuoteIdentifiers, AllOrOnlyThoseThatNeedIt) {
  struct Case {
    Dialect dialect;
    bool identify;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {Dialect::Postgres, true, "SELECT t.a AS b FROM s.t AS t",
       R"(SELECT "t"."a" AS "b" FROM "s"."t" AS "t")"},
      {Dialect::BigQuery, true, "SELECT t.a FROM t", "SELECT `t`.`a` FROM `t`"},
      {Dialect::Postgres, false, R"(SELECT "Upper", lower, "has space", "select" FROM t)",
       R"(SELECT "Upper", lower, "has space", "select" FROM t)"},
      // Names that fold differently keep reading back as themselves.
      {Dialect::Snowflake, false, R"(SELECT "lower", UPPER FROM T)",
       R"(SELECT "lower", UPPER FROM T)"},
      // Keyword arguments and lambda parameters are syntax, not names.
      {Dialect::Snowflake, true, "SELECT f.value FROM t, LATERAL FLATTEN(input => t.arr) AS f",
       R"(SELECT "f"."value" FROM "t", LATERAL FLATTEN(input => "t"."arr") AS "f")"},
      {Dialect::DuckDB, true, "SELECT list_transform(xs, x -> x + 1) FROM t",
       R"(SELECT list_transform("xs", x -> x + 1) FROM "t")"},
  };
  for (const Case& c : cases) {
    auto tree = parse_one(c.text, c.dialect);
    quote_identifiers(tree->root(), c.dialect, c.identify);
    // This is the tree overload of generate, so no dialect is passed here.
    EXPECT_EQ(generate(*tree, false), c.expected) << c.text;
  }
}

// BigQuery escapes both the backtick and the backslash with a backslash. Databricks doubles the
// backtick and leaves the backslash as is. Postgres doubles the double quote. An empty Snowflake
// name still prints as a pair of quotes.
TEST(QuotedIdentifier, EscapedAsTheWarehouseReadsIt) {
  struct Case {
    Dialect dialect;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {Dialect::BigQuery, "d`b\\x", "`d\\`b\\\\x`"},
      {Dialect::Databricks, "d`b\\x", "`d``b\\x`"},
      {Dialect::Postgres, "a\"b", "\"a\"\"b\""},
      {Dialect::Snowflake, "", "\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoted_identifier(c.name, c.dialect), c.expected) << dialect_name(c.dialect);
  }
}

} // namespace
} // namespace vellumark::sql
