/*
 * Runs merge_subqueries over cases that inline a derived table, or a CTE read once, into the query
 * that reads it. Other cases keep the source because inlining would change rows or values. A
 * second test supplies its own schema for a table read through a schema prefix.
 */
#include "rule_harness.hpp"

namespace vellumark::sql {
namespace {

using testing::RuleCase;

// The inner WHERE is ANDed after the outer one, as in orders.amount < 100 AND orders.amount > 10.
// For the null-supplying side of a LEFT JOIN the condition goes into the ON, and for the preserved
// side of a RIGHT JOIN into WHERE, so unmatched rows survive or vanish as before. Substituted text
// is parenthesised where needed: t.a * 2 with a = amount + 1 prints (orders.amount + 1) * 2. An
// inner OR keeps its parentheses once ANDed. A NATURAL JOIN comes back as an ON join, and nested
// levels collapse to their innermost sources.
const RuleCase CASES[] = {
    {"a filtered derived table merges, its condition joining the outer WHERE", Dialect::Postgres,
     "SELECT d.order_id FROM (SELECT order_id, amount FROM orders WHERE amount > 10) "
     "AS d WHERE d.amount < 100",
     "SELECT orders.order_id AS order_id FROM orders AS orders WHERE orders.amount < "
     "100 AND orders.amount > 10"},
    {"a CTE read once merges and goes", Dialect::DuckDB,
     "WITH o AS (SELECT order_id, customer_id FROM orders) SELECT c.name, o.order_id "
     "FROM customers AS c JOIN o ON c.customer_id = o.customer_id",
     "SELECT c.name AS name, orders.order_id AS order_id FROM customers AS c JOIN "
     "orders AS orders ON c.customer_id = orders.customer_id"},
    {"a CTE read twice stays", Dialect::Snowflake,
     "WITH o AS (SELECT order_id FROM orders) SELECT a.order_id FROM o AS a JOIN o "
     "AS b ON a.order_id = b.order_id",
     nullptr},
    {"an aggregating derived table stays", Dialect::BigQuery,
     "SELECT t.customer_id, t.n FROM (SELECT customer_id, COUNT(*) AS n FROM orders "
     "GROUP BY customer_id) AS t",
     nullptr},
    {"a DISTINCT derived table stays", Dialect::Databricks,
     "SELECT t.customer_id FROM (SELECT DISTINCT customer_id FROM orders) AS t", nullptr},
    {"a derived table with ORDER BY and LIMIT stays", Dialect::Redshift,
     "SELECT t.order_id FROM (SELECT order_id FROM orders ORDER BY amount LIMIT 5) "
     "AS t",
     nullptr},
    {"a derived table with a window function stays", Dialect::DuckDB,
     "SELECT t.rn FROM (SELECT ROW_NUMBER() OVER (ORDER BY amount) AS rn FROM "
     "orders) AS t WHERE t.rn < 3",
     nullptr},
    {"a set operation stays", Dialect::Postgres,
     "SELECT t.order_id FROM (SELECT order_id FROM orders UNION SELECT order_id FROM "
     "payments) AS t",
     nullptr},
    {"a constant on the null-supplying side of a LEFT JOIN stays", Dialect::Redshift,
     "SELECT c.name, t.tag FROM customers AS c LEFT JOIN (SELECT customer_id, 'big' "
     "AS tag FROM orders) AS t ON c.customer_id = t.customer_id",
     nullptr},
    {"columns on the null-supplying side of a LEFT JOIN merge, the condition joining the ON",
     Dialect::Redshift,
     "SELECT c.name, t.order_id FROM customers AS c LEFT JOIN (SELECT customer_id, "
     "order_id FROM orders WHERE amount > 10) AS t ON c.customer_id = t.customer_id",
     "SELECT c.name AS name, orders.order_id AS order_id FROM customers AS c LEFT "
     "JOIN orders AS orders ON c.customer_id = orders.customer_id AND orders.amount "
     "> 10"},
    {"under a RIGHT JOIN the condition of the preserved side goes to WHERE", Dialect::Postgres,
     "SELECT c.name, t.order_id FROM customers AS c RIGHT JOIN (SELECT customer_id, "
     "order_id FROM orders WHERE amount > 10) AS t ON c.customer_id = t.customer_id",
     "SELECT c.name AS name, orders.order_id AS order_id FROM customers AS c RIGHT "
     "JOIN orders AS orders ON c.customer_id = orders.customer_id WHERE "
     "orders.amount > 10"},
    {"a filtered derived table under a FULL JOIN stays", Dialect::DuckDB,
     "SELECT t.order_id, c.name FROM (SELECT customer_id, order_id FROM orders WHERE "
     "amount > 10) AS t FULL JOIN customers AS c ON c.customer_id = t.customer_id",
     nullptr},
    {"an expression taking a column's place keeps its precedence", Dialect::Databricks,
     "SELECT t.a * 2 AS x FROM (SELECT amount + 1 AS a FROM orders) AS t",
     "SELECT (orders.amount + 1) * 2 AS x FROM orders AS orders"},
    {"an inner source named like an outer one is renamed", Dialect::Snowflake,
     "SELECT o.order_id, t.order_id FROM orders AS o JOIN (SELECT order_id FROM "
     "orders) AS t ON o.order_id = t.order_id",
     "SELECT O.ORDER_ID AS ORDER_ID, ORDERS.ORDER_ID AS ORDER_ID FROM ORDERS AS O "
     "JOIN ORDERS AS ORDERS ON O.ORDER_ID = ORDERS.ORDER_ID"},
    {"a random value stays in its own level", Dialect::Postgres,
     "SELECT t.r FROM (SELECT RANDOM() AS r FROM orders) AS t", nullptr},
    {"a constant that would become a GROUP BY position stays", Dialect::BigQuery,
     "SELECT t.one, COUNT(*) AS n FROM (SELECT 1 AS one FROM orders) AS t GROUP BY "
     "t.one",
     nullptr},
    {"an expression the outer query groups by stays", Dialect::Snowflake,
     "SELECT t.a + 1 AS b, COUNT(*) AS n FROM (SELECT amount * 2 AS a FROM orders) "
     "AS t GROUP BY t.a",
     nullptr},
    {"a column the outer query groups by merges", Dialect::BigQuery,
     "SELECT t.customer_id, COUNT(*) AS n FROM (SELECT customer_id FROM orders WHERE "
     "amount > 0) AS t GROUP BY t.customer_id",
     "SELECT orders.customer_id AS customer_id, COUNT(*) AS n FROM orders AS orders "
     "WHERE orders.amount > 0 GROUP BY orders.customer_id"},
    {"nested derived tables collapse, joins included", Dialect::DuckDB,
     "SELECT t.order_id, t.name FROM (SELECT s.order_id, s.name FROM (SELECT "
     "o.order_id, c.name FROM orders AS o JOIN customers AS c ON o.customer_id = "
     "c.customer_id) AS s) AS t",
     "SELECT o.order_id AS order_id, c.name AS name FROM orders AS o JOIN customers "
     "AS c ON o.customer_id = c.customer_id"},
    {"a derived table a subquery reads stays", Dialect::Postgres,
     "SELECT t.customer_id FROM (SELECT customer_id FROM orders) AS t WHERE EXISTS "
     "(SELECT 1 FROM payments AS p WHERE p.order_id = t.customer_id)",
     nullptr},
    {"a recursive CTE stays", Dialect::Postgres,
     "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT r.n + 1 FROM r WHERE r.n < "
     "3) SELECT r.n FROM r",
     nullptr},
    {"OR conditions keep their grouping in the ON", Dialect::Snowflake,
     "SELECT c.name FROM customers AS c JOIN (SELECT customer_id FROM orders WHERE "
     "amount > 10 OR amount < 0) AS t ON c.customer_id = t.customer_id",
     "SELECT C.NAME AS NAME FROM CUSTOMERS AS C JOIN ORDERS AS ORDERS ON "
     "C.CUSTOMER_ID = ORDERS.CUSTOMER_ID AND (ORDERS.AMOUNT > 10 OR ORDERS.AMOUNT < "
     "0)"},
    {"OR conditions keep their grouping in the WHERE", Dialect::DuckDB,
     "SELECT t.order_id FROM (SELECT order_id FROM orders WHERE amount > 10 OR "
     "amount < 0) AS t WHERE t.order_id = 1 OR t.order_id = 2",
     "SELECT orders.order_id AS order_id FROM orders AS orders WHERE "
     "(orders.order_id = 1 OR orders.order_id = 2) AND (orders.amount > 10 OR "
     "orders.amount < 0)"},
    {"a DuckDB derived table reading an earlier source stays", Dialect::DuckDB,
     "SELECT o.order_id, t.x FROM orders AS o, (SELECT o.amount AS x) AS t", nullptr},
    {"a derived table in a correlated subquery merges there", Dialect::Postgres,
     "SELECT c.name, (SELECT MAX(t.amount) FROM (SELECT amount, customer_id FROM "
     "orders) AS t WHERE t.customer_id = c.customer_id) AS m FROM customers AS c",
     "SELECT c.name AS name, (SELECT MAX(orders.amount) AS _col_0 FROM orders AS "
     "orders WHERE orders.customer_id = c.customer_id) AS m FROM customers AS c"},
    {"a NATURAL JOIN, an ON join once qualified, merges", Dialect::Postgres,
     "SELECT c.name FROM customers AS c NATURAL JOIN (SELECT customer_id FROM "
     "orders) AS t",
     "SELECT c.name AS name FROM customers AS c JOIN orders AS orders ON "
     "c.customer_id = orders.customer_id"},
    {"an ASOF JOIN keeps its derived table", Dialect::DuckDB,
     "SELECT t.order_id FROM (SELECT order_id FROM orders) AS t ASOF JOIN payments "
     "AS p ON t.order_id >= p.order_id",
     nullptr},
    {"an aggregate without GROUP BY stays", Dialect::Snowflake,
     "SELECT t.n FROM (SELECT COUNT(*) AS n FROM orders) AS t", nullptr},
    {"a CTE of a recursive WITH stays", Dialect::Postgres,
     "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r WHERE n < 3), "
     "u AS (SELECT n FROM r) SELECT u.n FROM u",
     nullptr},
    {"a set-returning function in the select list stays", Dialect::Postgres,
     "SELECT COUNT(*) AS n FROM (SELECT order_id, GENERATE_SERIES(1, 3) AS k FROM "
     "orders) AS t",
     nullptr},
    {"EXPLODE in the select list stays", Dialect::Databricks,
     "SELECT t.order_id, t.k FROM (SELECT order_id, EXPLODE(ARRAY(1, 2)) AS k FROM "
     "orders) AS t",
     nullptr},
    {"a table path through the source stays", Dialect::BigQuery,
     "SELECT t.order_id, item FROM (SELECT order_id, [1, 2] AS items FROM orders) AS "
     "t, t.items AS item",
     nullptr},
    {"an inner source is not renamed under a level that reads it", Dialect::DuckDB,
     "SELECT t.customer_id, t.n, o.order_id FROM (SELECT o.customer_id, d.n FROM "
     "customers AS o CROSS JOIN (SELECT o.customer_id + 1 AS n) AS d) AS t JOIN "
     "orders AS o ON o.customer_id = t.customer_id",
     nullptr},
};

// Sources stay where merging would change rows or values. That covers grouping, DISTINCT, ORDER BY
// with LIMIT, windows, set operations, an aggregate without GROUP BY, RANDOM(), set-returning
// functions, a table path, a FULL or ASOF join, a second reader or a subquery reading it, and
// recursive WITHs. A constant like 'big' under a LEFT JOIN stays, since merged it would appear on
// unmatched rows that showed NULL. In BigQuery a constant grouped outside stays, since GROUP BY 1
// reads as a position, while a plain grouped column merges.
TEST(MergeSubqueries, MergesOnlyWhatKeepsRowsAndValues) {
  testing::check_rule_cases("merge_subqueries", CASES);
}

// A CTE named like the schema-qualified table it reads still merges: that name is no CTE's.
TEST(MergeSubqueries, QualifiedTableNamedLikeItsCteMerges) {
  // Only shop.orders and its INT column order_id are known here, which is all the case reads.
  const SchemaMapping schema{{"shop.orders", {{"order_id", "INT"}}}};
  // After merging, the outer alias o is gone and the prefixed table is aliased orders, the CTE's
  // name.
  const RuleCase cases[] = {
      {"qualified table", Dialect::Postgres,
       "WITH orders AS (SELECT order_id FROM shop.orders) SELECT o.order_id FROM orders AS o",
       "SELECT orders.order_id AS order_id FROM shop.orders AS orders"},
  };
  testing::check_rule_cases("merge_subqueries", cases, schema);
}

} // namespace
} // namespace vellumark::sql
