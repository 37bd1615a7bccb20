/*
 * Tests the pushdown_predicates rule, which moves WHERE and ON conditions down into derived
 * tables, CTEs and joins. MOVES and STAYS run by name through the rule-table harness, which
 * qualifies each input, applies the rule, prints the result and re-reads it. STAYS entries carry
 * nullptr, so their output must equal the qualified input. A last test builds a 20000-conjunct
 * WHERE and passes the rule function directly, checking that the whole chain still reaches the
 * derived table.
 */
#include <gtest/gtest.h>

#include <string>

#include "rule_harness.hpp"
#include "sql/optimizer/rules.hpp"

namespace vellumark::sql {
namespace {

using testing::RuleCase;

// A moved condition is rewritten through the select list it passes: x.amount becomes
// orders.amount, and c.twice becomes (orders.amount * 2). A CTE takes a condition only when every
// reference applies the same one, as amount > 5 does in both UNION ALL branches. When a and b
// filter differently, b's condition goes into the ON of the join that brings b, while a, the FROM
// table, keeps its condition in WHERE. The last entry carries a condition through two derived
// tables.
const RuleCase MOVES[] = {
    {"into a derived table", Dialect::DuckDB,
     "SELECT x.id FROM (SELECT order_id AS id, amount FROM orders) AS x WHERE x.amount > 10",
     "SELECT x.id AS id FROM (SELECT orders.order_id AS id, orders.amount AS amount FROM "
     "orders AS orders WHERE orders.amount > 10) AS x"},
    {"into a CTE read once, through an expression", Dialect::Postgres,
     "WITH c AS (SELECT order_id, amount * 2 AS twice FROM orders) SELECT c.order_id FROM c "
     "WHERE c.twice > 10 AND c.order_id = 1",
     "WITH c AS (SELECT orders.order_id AS order_id, orders.amount * 2 AS twice FROM "
     "orders AS orders WHERE (orders.amount * 2) > 10 AND orders.order_id = 1) SELECT "
     "c.order_id AS order_id FROM c AS c"},
    {"comma joins become inner joins", Dialect::Snowflake,
     "SELECT o.order_id FROM orders AS o, customers AS c, payments AS p WHERE o.customer_id = "
     "c.customer_id AND p.order_id = o.order_id AND c.name = 'x'",
     "SELECT O.ORDER_ID AS ORDER_ID FROM ORDERS AS O JOIN CUSTOMERS AS C ON O.CUSTOMER_ID "
     "= C.CUSTOMER_ID AND C.NAME = 'x' JOIN PAYMENTS AS P ON P.ORDER_ID = O.ORDER_ID"},
    {"into the cross join that brings the last source", Dialect::Redshift,
     "SELECT o.order_id FROM orders AS o CROSS JOIN customers AS c JOIN payments AS p ON "
     "p.order_id = o.order_id WHERE o.customer_id = c.customer_id",
     "SELECT o.order_id AS order_id FROM orders AS o JOIN customers AS c ON o.customer_id "
     "= c.customer_id JOIN payments AS p ON p.order_id = o.order_id"},
    {"into a CTE every reference filters alike", Dialect::BigQuery,
     "WITH c AS (SELECT order_id, amount FROM orders) SELECT a.order_id FROM c AS a WHERE "
     "a.amount > 5 UNION ALL SELECT b.order_id FROM c AS b WHERE b.amount > 5",
     "WITH c AS (SELECT orders.order_id AS order_id, orders.amount AS amount FROM orders "
     "AS orders WHERE orders.amount > 5) SELECT a.order_id AS order_id FROM c AS a UNION "
     "ALL SELECT b.order_id AS order_id FROM c AS b"},
    {"from a join's ON into its own derived table, inner and left", Dialect::Databricks,
     "SELECT o.order_id FROM orders AS o JOIN (SELECT order_id, amount FROM payments) AS p ON "
     "p.order_id = o.order_id AND p.amount > 0 LEFT JOIN (SELECT customer_id, name FROM "
     "customers) AS c ON c.customer_id = o.customer_id AND c.name <> 'x'",
     "SELECT o.order_id AS order_id FROM orders AS o JOIN (SELECT payments.order_id AS "
     "order_id, payments.amount AS amount FROM payments AS payments WHERE payments.amount "
     "> 0) AS p ON p.order_id = o.order_id LEFT JOIN (SELECT customers.customer_id AS "
     "customer_id, customers.name AS name FROM customers AS customers WHERE customers.name "
     "<> 'x') AS c ON c.customer_id = o.customer_id"},
    {"a CTE filtered at one reference alone: into that join's ON", Dialect::Postgres,
     "WITH c AS (SELECT order_id, amount FROM orders) SELECT a.order_id FROM c AS a JOIN c AS b "
     "ON a.order_id = b.order_id WHERE a.amount > 5 AND b.amount > 6",
     "WITH c AS (SELECT orders.order_id AS order_id, orders.amount AS amount FROM orders "
     "AS orders) SELECT a.order_id AS order_id FROM c AS a JOIN c AS b ON a.order_id = "
     "b.order_id AND b.amount > 6 WHERE a.amount > 5"},
    {"on through a derived table into the next", Dialect::DuckDB,
     "SELECT y.id FROM (SELECT x.id AS id FROM (SELECT order_id AS id FROM orders) AS x) AS y "
     "WHERE y.id = 3",
     "SELECT y.id AS id FROM (SELECT x.id AS id FROM (SELECT orders.order_id AS id FROM "
     "orders AS orders WHERE orders.order_id = 3) AS x) AS y"},
};

// Each entry is a case where moving would change the rows: the null-supplying side of an outer
// join, and a derived table that groups, windows, limits, deduplicates or is a set operation.
// Others are RANDOM(), a subquery, a recursive CTE, a select list that returns rows or has no
// FROM, and a struct select. The rest are a condition on the FROM table itself, one on a left
// join's preserved side, and a join's sole ON condition, which stays even though it reads only p.
const RuleCase STAYS[] = {
    {"null-supplying side of a left join", Dialect::Postgres,
     "SELECT o.order_id FROM orders AS o LEFT JOIN (SELECT order_id, amount FROM payments) AS p "
     "ON p.order_id = o.order_id WHERE p.amount > 1",
     nullptr},
    {"a later right join", Dialect::Snowflake,
     "SELECT c.name FROM (SELECT customer_id, amount FROM orders) AS x RIGHT JOIN customers AS "
     "c ON x.customer_id = c.customer_id WHERE x.amount > 1",
     nullptr},
    {"a later full join", Dialect::DuckDB,
     "SELECT c.name FROM orders AS o JOIN customers AS c ON o.customer_id = c.customer_id FULL "
     "JOIN payments AS p ON p.order_id = o.order_id WHERE c.name = 'x'",
     nullptr},
    {"below an aggregate", Dialect::BigQuery,
     "SELECT x.customer_id FROM (SELECT customer_id, SUM(amount) AS total FROM orders GROUP BY "
     "customer_id) AS x WHERE x.customer_id = 1",
     nullptr},
    {"below a window", Dialect::Redshift,
     "SELECT x.order_id FROM (SELECT order_id, ROW_NUMBER() OVER (ORDER BY amount) AS rn FROM "
     "orders) AS x WHERE x.order_id = 1",
     nullptr},
    {"below a limit", Dialect::Postgres,
     "SELECT x.order_id FROM (SELECT order_id FROM orders ORDER BY order_id LIMIT 5) AS x WHERE "
     "x.order_id > 1",
     nullptr},
    {"below DISTINCT", Dialect::Databricks,
     "SELECT x.customer_id FROM (SELECT DISTINCT customer_id FROM orders) AS x WHERE "
     "x.customer_id > 1",
     nullptr},
    {"below a set operation", Dialect::DuckDB,
     "SELECT x.id FROM (SELECT order_id AS id FROM orders UNION SELECT payment_id AS id FROM "
     "payments) AS x WHERE x.id > 1",
     nullptr},
    {"a non-deterministic condition", Dialect::Postgres,
     "SELECT x.order_id FROM (SELECT order_id, amount FROM orders) AS x WHERE x.amount > "
     "RANDOM()",
     nullptr},
    {"a condition with a subquery", Dialect::Snowflake,
     "SELECT x.order_id FROM (SELECT order_id FROM orders) AS x WHERE x.order_id IN (SELECT "
     "order_id FROM payments)",
     nullptr},
    {"a CTE references filter differently", Dialect::BigQuery,
     "WITH c AS (SELECT order_id, amount FROM orders) SELECT a.order_id FROM c AS a WHERE "
     "a.amount > 5 UNION ALL SELECT b.order_id FROM c AS b WHERE b.amount > 6",
     nullptr},
    {"a CTE one reference does not filter", Dialect::Postgres,
     "WITH c AS (SELECT order_id, amount FROM orders) SELECT a.order_id FROM c AS a JOIN c AS b "
     "ON a.order_id = b.order_id WHERE a.amount > 5",
     nullptr},
    {"a recursive CTE", Dialect::Postgres,
     "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT r.n + 1 AS n FROM r WHERE r.n < 5) "
     "SELECT r.n FROM r WHERE r.n > 2",
     nullptr},
    {"a row-returning select list", Dialect::DuckDB,
     "SELECT u.v FROM (SELECT UNNEST([1, 2]) AS v) AS u WHERE u.v > 1", nullptr},
    {"a derived table without FROM", Dialect::BigQuery,
     "SELECT x.n FROM (SELECT 1 AS n) AS x WHERE x.n > 0", nullptr},
    {"a derived table of structs", Dialect::BigQuery,
     "SELECT x.a FROM (SELECT AS STRUCT order_id AS a FROM orders) AS x WHERE x.a > 0", nullptr},
    {"a filter on the FROM table alone", Dialect::Databricks,
     "SELECT o.order_id FROM orders AS o JOIN customers AS c ON o.customer_id = c.customer_id "
     "WHERE o.amount > 1",
     nullptr},
    {"a left join's ON on its preserved side", Dialect::Redshift,
     "SELECT x.order_id FROM (SELECT order_id, customer_id FROM orders) AS x LEFT JOIN customers "
     "AS c ON x.customer_id = c.customer_id AND x.order_id > 1",
     nullptr},
    {"a join's only condition", Dialect::DuckDB,
     "SELECT o.order_id FROM orders AS o JOIN (SELECT order_id FROM payments) AS p ON p.order_id "
     "= 1",
     nullptr},
};

TEST(PushdownPredicates, MovesConditionsWhereTheRowsStayTheSame) {
  // The expected texts also fix how comma joins are printed once they take conditions: each
  // becomes JOIN ... ON, in the original source order.
  testing::check_rule_cases("pushdown_predicates", MOVES);
}

TEST(PushdownPredicates, LeavesConditionsWhereMovingWouldChangeTheRows) {
  // Passing means the printed text matches the qualified input exactly, so the rule may not even
  // regroup or reorder conjuncts here.
  testing::check_rule_cases("pushdown_predicates", STAYS);
}

// Thousands of conjuncts move one by one; nothing on the way may recurse once per conjunct.
TEST(PushdownPredicates, MovesALongChainOfConditions) {
  // The first conjunct, x.id <> 0, starts the chain so that the loop can put AND before every
  // later one.
  std::string sql = "SELECT x.id FROM (SELECT order_id AS id FROM orders) AS x WHERE x.id <> 0";
  // Adds 19999 more conjuncts, 20000 in all, as one flat AND chain in the text.
  for (int i = 1; i < 20000; ++i)
    sql += " AND x.id <> " + std::to_string(i);
  // after_rule also parses, qualifies, prints and re-parses the query and compares the trees, so
  // each of those steps meets the full chain too.
  std::string out = testing::after_rule(sql, Dialect::Postgres, pushdown_predicates);
  // The searched text is exactly 30 characters: 15 for orders.order_id, 4 for the operator, 5 for
  // 19999, 1 for the parenthesis and 5 for AS x. Its last occurrence starting at size() - 30
  // therefore means the output ends with the final conjunct inside the derived table, with no
  // WHERE left on the outer query.
  EXPECT_EQ(out.rfind("orders.order_id <> 19999) AS x"), out.size() - 30);
}

} // namespace
} // namespace vellumark::sql
