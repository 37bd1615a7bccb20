/*
 * Drives the optimize_joins rule through two case tables, looked up by that name in the rule table
 * and run by the shared harness. Each input is qualified, rewritten, printed in its dialect and
 * checked to read back as the same tree. REWRITES gives the exact text wanted. KEEPS gives
 * nullptr, so its output must equal what qualification alone prints. The rewrites move join
 * conditions onto earlier cross or comma joins, reorder joins whose conditions read a later
 * source, and print INNER JOIN as JOIN and a JOIN left without conditions as CROSS JOIN.
 */
#include <gtest/gtest.h>

#include "rule_harness.hpp"
#include "sql/optimizer/rules.hpp"

namespace vellumark::sql {
namespace {

using testing::RuleCase;

// A condition moves to the earliest join where every alias it reads is in scope. In the first case
// c.customer_id = o.customer_id reads only o and c, so the cross join of customers takes it. In
// the fourth it reads p instead of o, so customers is placed after payments. In the third the
// payments join gives up its only condition and is printed as CROSS JOIN.
const RuleCase REWRITES[] = {
    {"a later join's condition on a cross join moves to it", Dialect::Postgres,
     "SELECT o.order_id FROM orders AS o CROSS JOIN customers AS c JOIN payments AS p ON "
     "p.order_id = o.order_id AND c.customer_id = o.customer_id",
     "SELECT o.order_id AS order_id FROM orders AS o JOIN customers AS c ON c.customer_id "
     "= o.customer_id JOIN payments AS p ON p.order_id = o.order_id"},
    {"a comma join takes its condition and earlier commas become cross joins", Dialect::BigQuery,
     "SELECT o.order_id FROM orders AS o, customers AS c, payments AS p JOIN payments AS q ON "
     "q.order_id = p.order_id AND p.order_id = o.order_id",
     "SELECT o.order_id AS order_id FROM orders AS o CROSS JOIN customers AS c JOIN "
     "payments AS p ON p.order_id = o.order_id JOIN payments AS q ON q.order_id = "
     "p.order_id"},
    {"a join left without conditions becomes a cross join", Dialect::Snowflake,
     "SELECT o.order_id FROM orders AS o CROSS JOIN customers AS c INNER JOIN payments AS p ON "
     "c.customer_id = o.customer_id",
     "SELECT O.ORDER_ID AS ORDER_ID FROM ORDERS AS O JOIN CUSTOMERS AS C ON C.CUSTOMER_ID "
     "= O.CUSTOMER_ID CROSS JOIN PAYMENTS AS P"},
    {"a cross join linked to a later join comes after it", Dialect::DuckDB,
     "SELECT o.order_id FROM orders AS o CROSS JOIN customers AS c JOIN payments AS p ON "
     "p.order_id = o.order_id AND c.customer_id = p.payment_id",
     "SELECT o.order_id AS order_id FROM orders AS o JOIN payments AS p ON p.order_id = "
     "o.order_id JOIN customers AS c ON c.customer_id = p.payment_id"},
    {"commas are written out when joins change places", Dialect::BigQuery,
     "SELECT o.order_id FROM orders AS o, customers AS c, payments AS p JOIN payments AS q ON "
     "q.order_id = o.order_id AND c.customer_id = q.payment_id",
     "SELECT o.order_id AS order_id FROM orders AS o CROSS JOIN payments AS p JOIN "
     "payments AS q ON q.order_id = o.order_id JOIN customers AS c ON c.customer_id = "
     "q.payment_id"},
    {"INNER JOIN is written JOIN, a bare JOIN CROSS JOIN", Dialect::Databricks,
     "SELECT o.order_id FROM orders AS o INNER JOIN customers AS c ON c.customer_id = "
     "o.customer_id JOIN payments AS p",
     "SELECT o.order_id AS order_id FROM orders AS o JOIN customers AS c ON c.customer_id "
     "= o.customer_id CROSS JOIN payments AS p"},
};

// Each input has a condition that could move, but something in the way would change the rows or
// their shape: an outer join between the joins, a SELECT * whose columns follow the join order,
// conditions that would each need the other's source placed first, RANDOM(), or a table function.
// The last entry checks that outer join words are not rewritten the way INNER JOIN is.
const RuleCase KEEPS[] = {
    {"across an outer join", Dialect::Postgres,
     "SELECT o.order_id FROM orders AS o CROSS JOIN customers AS c LEFT JOIN payments AS p ON "
     "p.order_id = o.order_id JOIN payments AS q ON q.order_id = o.order_id AND c.customer_id "
     "= o.customer_id",
     nullptr},
    {"order behind a star left unexpanded", Dialect::DuckDB,
     "SELECT * FROM x AS x CROSS JOIN y AS y JOIN z AS z ON z.a = x.a AND y.b = z.b", nullptr},
    {"order across an outer join", Dialect::Postgres,
     "SELECT o.order_id FROM orders AS o CROSS JOIN customers AS c JOIN payments AS p ON "
     "p.order_id = o.order_id AND c.customer_id = p.payment_id LEFT JOIN payments AS q ON "
     "q.order_id = o.order_id",
     nullptr},
    {"conditions that would read each other in a cycle", Dialect::Snowflake,
     "SELECT o.order_id FROM orders AS o CROSS JOIN customers AS c JOIN payments AS k ON "
     "k.order_id = c.customer_id JOIN payments AS p ON p.order_id = k.order_id AND "
     "c.customer_id = p.payment_id",
     nullptr},
    {"a non-deterministic condition", Dialect::Redshift,
     "SELECT o.order_id FROM orders AS o CROSS JOIN customers AS c JOIN payments AS p ON "
     "p.order_id = o.order_id AND c.customer_id > RANDOM()",
     nullptr},
    {"a cross join with a table function", Dialect::DuckDB,
     "SELECT o.order_id FROM orders AS o CROSS JOIN UNNEST([1, 2]) AS u(n) JOIN payments AS p ON "
     "p.order_id = o.order_id AND u.n = o.order_id",
     nullptr},
    {"outer join words", Dialect::Snowflake,
     "SELECT o.order_id FROM orders AS o LEFT OUTER JOIN customers AS c ON c.customer_id = "
     "o.customer_id FULL JOIN payments AS p ON p.order_id = o.order_id",
     nullptr},
};

TEST(OptimizeJoins, MovesConditionsToCrossJoinsAndNormalisesJoinWords) {
  // A name missing from the rule table fails fatally before any case runs. Otherwise each case is
  // traced by its name, and a SqlError thrown while parsing or rewriting becomes one failure
  // instead of ending the loop.
  testing::check_rule_cases("optimize_joins", REWRITES);
}

TEST(OptimizeJoins, KeepsJoinsWhereMovingWouldChangeTheRows) {
  // Passing means the printed text matches the qualified-only print of the same input, so any
  // change the rule makes fails.
  testing::check_rule_cases("optimize_joins", KEEPS);
}

} // namespace
} // namespace vellumark::sql
