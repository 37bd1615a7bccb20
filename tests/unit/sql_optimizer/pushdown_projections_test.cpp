/*
 * Checks the pushdown_projections rule, which drops select-list columns that no reader of a
 * derived table or CTE uses. Each test holds a list of dialect, input and expected text and calls
 * the rule function directly through after_rule. That call qualifies, rewrites and prints the
 * query, then checks that the printed text reads back as the same tree. The first test covers
 * pruning. The second covers select lists that must stay whole because their columns change the
 * rows, or are read by position, by name or as a whole row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "rule_harness.hpp"
#include "sql/optimizer/rules.hpp"

namespace vellumark::sql {
namespace {

using testing::after_rule;

// One expectation: the input is qualified and rewritten in dialect, and the printed result must
// equal expected exactly. There is no nullptr form here, so a query the rule must leave alone
// spells out its qualified text.
struct Case {
  Dialect dialect;
  const char* sql;
  const char* expected;
};

// Traced examples follow. y reads only x.a, so y drops x.b, and the inner level, then seeing only
// a read, drops b and c. A UNION ALL is pruned by position, so the payments branch loses its
// second column even though its first keeps the name payment_id. With SELECT 1 nothing is read
// from x, so it keeps order_id AS a. The unread SUM and COUNT go while GROUP BY stays. In the last
// case the EXISTS subquery reads x.b, so b stays.
TEST(PushdownProjections, DerivedTablesAndCtesKeepOnlyTheColumnsReadFromThem) {
  // Uses are gathered over every reader (two aliases of one CTE, a correlated subquery) and
  // outer levels go first, so an inner level loses what the outer one dropped; a level read for
  // no column keeps its first.
  const std::vector<Case> cases{
      {Dialect::Postgres,
       "SELECT x.a FROM (SELECT o.order_id AS a, o.amount AS b FROM orders AS o) AS x",
       "SELECT x.a AS a FROM (SELECT o.order_id AS a FROM orders AS o) AS x"},
      {Dialect::DuckDB,
       "WITH c AS (SELECT order_id, customer_id, amount FROM orders) SELECT c1.order_id FROM c AS "
       "c1 JOIN c AS c2 ON c1.customer_id = c2.order_id",
       "WITH c AS (SELECT orders.order_id AS order_id, orders.customer_id AS customer_id FROM "
       "orders AS orders) SELECT c1.order_id AS order_id FROM c AS c1 JOIN c AS c2 ON "
       "c1.customer_id = c2.order_id"},
      {Dialect::BigQuery,
       "SELECT x.k FROM (SELECT customer_id AS k, SUM(amount) AS total, COUNT(*) AS c FROM orders "
       "GROUP BY customer_id) AS x",
       "SELECT x.k AS k FROM (SELECT orders.customer_id AS k FROM orders AS orders GROUP BY "
       "orders.customer_id) AS x"},
      {Dialect::Snowflake,
       "SELECT y.a FROM (SELECT x.a, x.b FROM (SELECT order_id AS a, amount AS b, customer_id AS "
       "c FROM orders) AS x) AS y",
       "SELECT Y.A AS A FROM (SELECT X.A AS A FROM (SELECT ORDERS.ORDER_ID AS A FROM ORDERS AS "
       "ORDERS) AS X) AS Y"},
      {Dialect::Databricks,
       "SELECT u.a FROM (SELECT order_id AS a, amount AS b FROM orders UNION ALL SELECT "
       "payment_id, amount FROM payments) AS u",
       "SELECT u.a AS a FROM (SELECT orders.order_id AS a FROM orders AS orders UNION ALL SELECT "
       "payments.payment_id AS payment_id FROM payments AS payments) AS u"},
      {Dialect::Redshift,
       "SELECT 1 AS one FROM (SELECT order_id AS a, amount AS b FROM orders) AS x",
       "SELECT 1 AS one FROM (SELECT orders.order_id AS a FROM orders AS orders) AS x"},
      {Dialect::Postgres,
       "SELECT x.a FROM (SELECT order_id AS a, amount AS b FROM orders) AS x WHERE EXISTS (SELECT "
       "1 FROM payments AS p WHERE p.amount = x.b)",
       "SELECT x.a AS a FROM (SELECT orders.order_id AS a, orders.amount AS b FROM orders AS "
       "orders) AS x WHERE EXISTS (SELECT 1 AS _col_0 FROM payments AS p WHERE p.amount = x.b)"},
  };
  // Each failure message carries the input SQL, so a broken case can be told apart inside the
  // loop.
  for (const Case& c : cases)
    EXPECT_EQ(after_rule(c.sql, c.dialect, pushdown_projections), c.expected) << c.sql;
}

// Every expected text keeps the inner select lists whole. In the ORDER BY case b stays because
// ORDER BY b names the output column. In the recursive CTE, m stays even though the outer query
// reads only n. The DuckDB PIVOT case also shows the printed PIVOT gaining GROUP BY customer_id
// while its source keeps all three columns.
TEST(PushdownProjections, ColumnsThatShapeTheRowsOrAreReadWholeStay) {
  // DISTINCT, an aggregate without GROUP BY, set-returning calls, UNION DISTINCT, an ORDER BY
  // on an output name, recursion, GROUP BY ALL, a whole-row read, a NATURAL JOIN, a pivot and
  // a set operation by name.
  const std::vector<Case> cases{
      {Dialect::Postgres,
       "SELECT x.a FROM (SELECT DISTINCT o.order_id AS a, o.amount AS b FROM orders AS o) AS x",
       "SELECT x.a AS a FROM (SELECT DISTINCT o.order_id AS a, o.amount AS b FROM orders AS o) "
       "AS x"},
      {Dialect::Snowflake, "SELECT x.n FROM (SELECT 1 AS n, COUNT(*) AS c FROM orders) AS x",
       "SELECT X.N AS N FROM (SELECT 1 AS N, COUNT(*) AS C FROM ORDERS AS ORDERS) AS X"},
      {Dialect::Postgres,
       "SELECT x.a FROM (SELECT order_id AS a, generate_series(1, 3) AS g FROM orders) AS x",
       "SELECT x.a AS a FROM (SELECT orders.order_id AS a, generate_series(1, 3) AS g FROM "
       "orders AS orders) AS x"},
      {Dialect::Databricks,
       "SELECT x.a FROM (SELECT order_id AS a, explode(array(1, 2)) AS g FROM orders) AS x",
       "SELECT x.a AS a FROM (SELECT orders.order_id AS a, explode(array(1, 2)) AS g FROM orders "
       "AS orders) AS x"},
      {Dialect::BigQuery,
       "SELECT u.a FROM (SELECT order_id AS a, amount AS b FROM orders UNION DISTINCT SELECT "
       "payment_id, amount FROM payments) AS u",
       "SELECT u.a AS a FROM (SELECT orders.order_id AS a, orders.amount AS b FROM orders AS "
       "orders UNION DISTINCT SELECT payments.payment_id AS payment_id, payments.amount AS "
       "amount FROM payments AS payments) AS u"},
      {Dialect::DuckDB,
       "SELECT x.a FROM (SELECT order_id AS a, amount AS b FROM orders ORDER BY b LIMIT 5) AS x",
       "SELECT x.a AS a FROM (SELECT orders.order_id AS a, orders.amount AS b FROM orders AS "
       "orders ORDER BY b LIMIT 5) AS x"},
      {Dialect::DuckDB,
       "WITH RECURSIVE r AS (SELECT 1 AS n, 2 AS m UNION ALL SELECT n + 1, m FROM r WHERE n < 3) "
       "SELECT r.n FROM r",
       "WITH RECURSIVE r AS (SELECT 1 AS n, 2 AS m UNION ALL SELECT r.n + 1 AS _col_0, r.m AS m "
       "FROM r AS r WHERE r.n < 3) SELECT r.n AS n FROM r AS r"},
      {Dialect::DuckDB,
       "SELECT x.a FROM (SELECT order_id AS a, amount AS b FROM orders GROUP BY ALL) AS x",
       "SELECT x.a AS a FROM (SELECT orders.order_id AS a, orders.amount AS b FROM orders AS "
       "orders GROUP BY ALL) AS x"},
      {Dialect::BigQuery,
       "SELECT TO_JSON_STRING(x) AS j FROM (SELECT order_id AS a, amount AS b FROM orders) AS x",
       "SELECT TO_JSON_STRING(x) AS j FROM (SELECT orders.order_id AS a, orders.amount AS b FROM "
       "orders AS orders) AS x"},
      {Dialect::Postgres,
       "SELECT x.a FROM (SELECT order_id AS a, amount AS b FROM orders) AS x NATURAL JOIN "
       "payments AS p",
       "SELECT x.a AS a FROM (SELECT orders.order_id AS a, orders.amount AS b FROM orders AS "
       "orders) AS x NATURAL JOIN payments AS p"},
      {Dialect::Snowflake,
       "SELECT p.order_id FROM (SELECT customer_id, amount, order_id, 1 AS extra FROM orders) "
       "PIVOT (SUM(amount) FOR customer_id IN (1, 2)) AS p",
       "SELECT P.ORDER_ID AS ORDER_ID FROM (SELECT ORDERS.CUSTOMER_ID AS CUSTOMER_ID, "
       "ORDERS.AMOUNT AS AMOUNT, ORDERS.ORDER_ID AS ORDER_ID, 1 AS EXTRA FROM ORDERS AS ORDERS) "
       "PIVOT(SUM(AMOUNT) FOR CUSTOMER_ID IN (1, 2)) AS P"},
      // Branches matched by name through a list: positions say nothing about what is read.
      {Dialect::BigQuery,
       "SELECT u.a FROM (SELECT order_id AS a, amount AS b FROM orders FULL UNION ALL BY NAME "
       "ON (b, a) SELECT amount AS b, payment_id AS a FROM payments) AS u",
       "SELECT u.a AS a FROM (SELECT orders.order_id AS a, orders.amount AS b FROM orders AS "
       "orders FULL UNION ALL BY NAME ON (b, a) SELECT payments.amount AS b, payments.payment_id "
       "AS a FROM payments AS payments) AS u"},
      // The PIVOT statement reads its source's columns without naming the source.
      {Dialect::DuckDB,
       "SELECT * FROM (PIVOT (SELECT customer_id, amount, 1 AS k FROM orders) AS s ON k IN (1) "
       "USING sum(amount)) AS p",
       "SELECT p.customer_id AS customer_id, p.\"1\" AS \"1\" FROM (PIVOT (SELECT "
       "orders.customer_id AS customer_id, orders.amount AS amount, 1 AS k FROM orders AS orders) "
       "AS s ON k IN (1) USING sum(amount) GROUP BY customer_id) AS p"},
      {Dialect::DuckDB,
       "WITH a AS (SELECT customer_id, amount, order_id FROM orders) "
       "SELECT p.order_id FROM (UNPIVOT a ON amount) AS p",
       "WITH a AS (SELECT orders.customer_id AS customer_id, orders.amount AS amount, "
       "orders.order_id AS order_id FROM orders AS orders) SELECT p.order_id AS order_id FROM "
       "(UNPIVOT a AS a ON amount) AS p"},
  };
  // EXPECT_EQ does not stop the test, so one mismatch does not hide the cases after it.
  for (const Case& c : cases)
    EXPECT_EQ(after_rule(c.sql, c.dialect, pushdown_projections), c.expected) << c.sql;
}

} // namespace
} // namespace vellumark::sql
