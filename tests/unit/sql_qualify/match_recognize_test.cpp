// MATCH_RECOGNIZE as a source: names inside it read the input (a pattern symbol is no table),
// names outside read its output, which is the partition columns then the measures for one row
// per match, and the input's columns then the measures for all rows per match.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {
namespace {

using testing::qualified;

SchemaMapping schema() {
  return {{"stock_price_history", {{"company", "TEXT"}, {"price_date", "DATE"}, {"price", "INT"}}}};
}

constexpr const char* V_SHAPE =
    " MATCH_RECOGNIZE (PARTITION BY company ORDER BY price_date MEASURES MATCH_NUMBER() AS "
    "match_number, LAST(down.price) AS bottom";
constexpr const char* V_PATTERN =
    " PATTERN (strt down+ up+) DEFINE down AS price < PREV(price), up AS price > PREV(price))";

struct Case {
  const char* name;
  std::string sql;
  const char* with_schema;
  const char* without; // nullptr: as with the schema
};

TEST(MatchRecognizeBinding, OutputColumnsAndInnerNames) {
  const std::string one_row = std::string(V_SHAPE) + " ONE ROW PER MATCH" + V_PATTERN;
  const std::string all_rows = std::string(V_SHAPE) + " ALL ROWS PER MATCH" + V_PATTERN;
  const Case cases[] = {
      {"one row per match: the partition columns, then the measures",
       "SELECT * FROM stock_price_history" + one_row + " AS mr ORDER BY company",
       "SELECT MR.COMPANY AS COMPANY, MR.MATCH_NUMBER AS MATCH_NUMBER, MR.BOTTOM AS BOTTOM "
       "FROM STOCK_PRICE_HISTORY MATCH_RECOGNIZE (PARTITION BY COMPANY ORDER BY PRICE_DATE "
       "MEASURES MATCH_NUMBER() AS MATCH_NUMBER, LAST(DOWN.PRICE) AS BOTTOM ONE ROW PER MATCH "
       "PATTERN (strt down+ up+) DEFINE DOWN AS PRICE < PREV(PRICE), UP AS PRICE > "
       "PREV(PRICE)) AS MR ORDER BY MR.COMPANY",
       nullptr},
      {"all rows per match: the input's columns, then the measures",
       "SELECT * FROM stock_price_history" + all_rows + " WHERE bottom < price",
       "SELECT STOCK_PRICE_HISTORY.COMPANY AS COMPANY, STOCK_PRICE_HISTORY.PRICE_DATE AS "
       "PRICE_DATE, STOCK_PRICE_HISTORY.PRICE AS PRICE, STOCK_PRICE_HISTORY.MATCH_NUMBER AS "
       "MATCH_NUMBER, STOCK_PRICE_HISTORY.BOTTOM AS BOTTOM FROM STOCK_PRICE_HISTORY "
       "MATCH_RECOGNIZE (PARTITION BY COMPANY ORDER BY PRICE_DATE MEASURES MATCH_NUMBER() AS "
       "MATCH_NUMBER, LAST(DOWN.PRICE) AS BOTTOM ALL ROWS PER MATCH PATTERN (strt down+ up+) "
       "DEFINE DOWN AS PRICE < PREV(PRICE), UP AS PRICE > PREV(PRICE)) WHERE "
       "STOCK_PRICE_HISTORY.BOTTOM < STOCK_PRICE_HISTORY.PRICE",
       // Without a schema the input's columns are unknown, so the star stays.
       "SELECT * FROM STOCK_PRICE_HISTORY MATCH_RECOGNIZE (PARTITION BY COMPANY ORDER BY "
       "PRICE_DATE MEASURES MATCH_NUMBER() AS MATCH_NUMBER, LAST(DOWN.PRICE) AS BOTTOM ALL ROWS "
       "PER MATCH PATTERN (strt down+ up+) DEFINE DOWN AS PRICE < PREV(PRICE), UP AS PRICE > "
       "PREV(PRICE)) WHERE STOCK_PRICE_HISTORY.BOTTOM < STOCK_PRICE_HISTORY.PRICE"},
      {"a derived input and renamed outputs; a CTE reads the result",
       "WITH v AS (SELECT c, b FROM (SELECT * FROM stock_price_history) AS s" + one_row +
           " AS mr(c, n, b)) SELECT * FROM v",
       "WITH V AS (SELECT MR.C AS C, MR.B AS B FROM (SELECT STOCK_PRICE_HISTORY.COMPANY AS "
       "COMPANY, STOCK_PRICE_HISTORY.PRICE_DATE AS PRICE_DATE, STOCK_PRICE_HISTORY.PRICE AS "
       "PRICE FROM STOCK_PRICE_HISTORY AS STOCK_PRICE_HISTORY) AS S MATCH_RECOGNIZE (PARTITION "
       "BY COMPANY ORDER BY PRICE_DATE MEASURES MATCH_NUMBER() AS MATCH_NUMBER, "
       "LAST(DOWN.PRICE) AS BOTTOM ONE ROW PER MATCH PATTERN (strt down+ up+) DEFINE DOWN AS "
       "PRICE < PREV(PRICE), UP AS PRICE > PREV(PRICE)) AS MR(C, N, B)) SELECT V.C AS C, V.B AS "
       "B FROM V AS V",
       "WITH V AS (SELECT MR.C AS C, MR.B AS B FROM (SELECT * FROM STOCK_PRICE_HISTORY AS "
       "STOCK_PRICE_HISTORY) AS S MATCH_RECOGNIZE (PARTITION BY COMPANY ORDER BY PRICE_DATE "
       "MEASURES MATCH_NUMBER() AS MATCH_NUMBER, LAST(DOWN.PRICE) AS BOTTOM ONE ROW PER MATCH "
       "PATTERN (strt down+ up+) DEFINE DOWN AS PRICE < PREV(PRICE), UP AS PRICE > "
       "PREV(PRICE)) AS MR(C, N, B)) SELECT V.C AS C, V.B AS B FROM V AS V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qualified(c.sql, Dialect::Snowflake, schema()), c.with_schema);
    EXPECT_EQ(qualified(c.sql, Dialect::Snowflake, {}), c.without ? c.without : c.with_schema);
  }
}

// A pattern symbol qualifying a column inside the clause names no source, so nothing reports
// it as an unknown table, and the scope lists no column of the clause.
TEST(MatchRecognizeBinding, SymbolsAreNoTables) {
  const std::string text =
      "SELECT mr.bottom FROM stock_price_history" + std::string(V_SHAPE) + V_PATTERN + " AS mr";
  auto tree = parse_one(text, Dialect::Snowflake);
  QualifyOptions options;
  Node* root = qualify_query(tree->root(), Dialect::Snowflake, schema(), options);
  ScopeTree scopes = build_scope(root);
  std::vector<std::string> names;
  for (const Node* column : scopes.root()->columns())
    names.emplace_back(std::string(column->table_name()) + "." + std::string(column->name()));
  EXPECT_EQ(names, std::vector<std::string>{"MR.BOTTOM"});
}

} // namespace
} // namespace vellumark::sql
