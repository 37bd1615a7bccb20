/*
 * Checks that the quote_identifiers rule, run after qualification, quotes every table, column and
 * alias name with the dialect's quote mark: double quotes in most dialects, backticks in BigQuery
 * and Databricks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "rule_harness.hpp"
#include "sql/optimizer/rules.hpp"

namespace vellumark::sql {
namespace {

using testing::after_rule;

struct Case {
  Dialect dialect;
  const char* sql;
  const char* expected;
};

// BigQuery's single quoted path proj.ds.orders comes out as three quoted parts, and Snowflake
// names are quoted in upper case. An alias already quoted, such as "select", keeps its spelling.
// The lambda parameter x and the FLATTEN argument name input stay bare.
TEST(QuoteIdentifiersRule, EveryNameInTheDialectsQuotesButSyntaxNames) {
  // Names are quoted as qualification normalised them; keyword arguments and lambda parameters
  // are syntax and stay bare.
  const std::vector<Case> cases{
      {Dialect::Postgres, R"(SELECT o.order_id, o."Amount" FROM orders AS o)",
       R"(SELECT "o"."order_id" AS "order_id", "o"."Amount" AS "Amount" FROM "orders" AS "o")"},
      {Dialect::Snowflake, "SELECT o.order_id FROM db.sch.orders AS o",
       R"(SELECT "O"."ORDER_ID" AS "ORDER_ID" FROM "DB"."SCH"."ORDERS" AS "O")"},
      {Dialect::BigQuery, "SELECT o.order_id FROM `proj.ds.orders` AS o",
       "SELECT `o`.`order_id` AS `order_id` FROM `proj`.`ds`.`orders` AS `o`"},
      {Dialect::Databricks, "SELECT TRANSFORM(o.items, x -> x + 1) AS t FROM orders AS o",
       "SELECT TRANSFORM(`o`.`items`, x -> x + 1) AS `t` FROM `orders` AS `o`"},
      {Dialect::Snowflake,
       "SELECT f.value FROM orders AS o, LATERAL FLATTEN(input => o.items) AS f",
       R"(SELECT "F"."VALUE" AS "VALUE" FROM "ORDERS" AS "O", LATERAL FLATTEN(input => )"
       R"("O"."ITEMS") AS "F")"},
      {Dialect::DuckDB, R"(SELECT o.order_id AS "select" FROM orders AS o)",
       R"(SELECT "o"."order_id" AS "select" FROM "orders" AS "o")"},
      {Dialect::Redshift, "SELECT o.order_id FROM orders AS o",
       R"(SELECT "o"."order_id" AS "order_id" FROM "orders" AS "o")"},
  };
  // Each mismatch is reported with its input SQL.
  for (const Case& c : cases)
    EXPECT_EQ(after_rule(c.sql, c.dialect, quote_identifiers), c.expected) << c.sql;
}

} // namespace
} // namespace vellumark::sql
