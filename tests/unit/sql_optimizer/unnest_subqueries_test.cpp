/*
 * Checks the unnest_subqueries rule by comparing the text after_rule prints with an exact expected
 * string for each dialect. The expected text also carries what qualification adds, such as table
 * aliases, output aliases and qualified columns. The first test lists WHERE subqueries that become
 * a LEFT JOIN to a grouped derived table, or a CROSS JOIN for an uncorrelated aggregate, with the
 * test rewritten as an IS NULL check on the new key column. The second lists shapes that must come
 * out only qualified, and the third checks that generated names skip names the query already uses.
 */
#include <gtest/gtest.h>

#include <vector>

#include "rule_harness.hpp"
#include "sql/optimizer/rules.hpp"

namespace vellumark::sql {
namespace {

using testing::after_rule;

// One dialect, the input SQL and the exact text expected after the rule. Snowflake expectations
// are upper-cased throughout because qualification folds unquoted names to upper case there.
struct Case {
  Dialect dialect;
  const char* sql;
  const char* expected;
};

// Trace of the first case: the IN list becomes (SELECT customers.customer_id AS _u_1 ... GROUP BY
// customers.customer_id) AS _u_0, joined ON o.customer_id = _u_0._u_1. The IN test becomes NOT
// _u_0._u_1 IS NULL, and the other conjunct, o.amount > 10, stays in WHERE. GROUP BY keeps at most
// one joined row per key, so outer rows are not multiplied. In the BigQuery case the correlated
// c.customer_id = o.order_id leaves the inner WHERE for the ON clause, adding a second key _u_2
// and a second grouping column. In the Redshift aggregate, SUM is grouped by both correlation
// columns, and each equality is written in ON with the inner key first.
TEST(UnnestSubqueries, SubqueriesInWhereBecomeGroupedLeftJoins) {
  // IN and = ANY (uncorrelated or with equality keys), EXISTS and NOT EXISTS anywhere in the
  // condition, a correlated NULL-on-empty aggregate, and an uncorrelated aggregate (one row).
  const std::vector<Case> cases{
      {Dialect::Postgres,
       "SELECT o.order_id FROM orders AS o WHERE o.customer_id IN (SELECT customer_id FROM "
       "customers) AND o.amount > 10",
       "SELECT o.order_id AS order_id FROM orders AS o LEFT JOIN (SELECT customers.customer_id "
       "AS _u_1 FROM customers AS customers GROUP BY customers.customer_id) AS _u_0 ON "
       "o.customer_id = _u_0._u_1 WHERE NOT _u_0._u_1 IS NULL AND o.amount > 10"},
      // A constant is grouped by its position, not read as one.
      {Dialect::Postgres,
       "SELECT o.order_id FROM orders AS o WHERE o.customer_id IN (SELECT 2 FROM customers)",
       "SELECT o.order_id AS order_id FROM orders AS o LEFT JOIN (SELECT 2 AS _u_1 FROM "
       "customers AS customers GROUP BY 1) AS _u_0 ON o.customer_id = _u_0._u_1 WHERE NOT "
       "_u_0._u_1 IS NULL"},
      {Dialect::DuckDB,
       "SELECT o.order_id FROM orders AS o WHERE o.customer_id = ANY (SELECT customer_id FROM "
       "customers)",
       "SELECT o.order_id AS order_id FROM orders AS o LEFT JOIN (SELECT customers.customer_id "
       "AS _u_1 FROM customers AS customers GROUP BY customers.customer_id) AS _u_0 ON "
       "o.customer_id = _u_0._u_1 WHERE NOT _u_0._u_1 IS NULL"},
      {Dialect::BigQuery,
       "SELECT o.order_id FROM orders AS o WHERE o.customer_id IN (SELECT c.customer_id FROM "
       "customers AS c WHERE c.name = 'x' AND c.customer_id = o.order_id)",
       "SELECT o.order_id AS order_id FROM orders AS o LEFT JOIN (SELECT c.customer_id AS _u_1, "
       "c.customer_id AS _u_2 FROM customers AS c WHERE c.name = 'x' GROUP BY c.customer_id, "
       "c.customer_id) AS _u_0 ON o.customer_id = _u_0._u_1 AND _u_0._u_2 = o.order_id WHERE NOT "
       "_u_0._u_1 IS NULL"},
      {Dialect::Snowflake,
       "SELECT o.order_id FROM orders AS o WHERE EXISTS (SELECT 1 FROM payments AS p WHERE "
       "p.order_id = o.order_id)",
       "SELECT O.ORDER_ID AS ORDER_ID FROM ORDERS AS O LEFT JOIN (SELECT P.ORDER_ID AS _U_1 FROM "
       "PAYMENTS AS P GROUP BY P.ORDER_ID) AS _U_0 ON _U_0._U_1 = O.ORDER_ID WHERE NOT _U_0._U_1 "
       "IS NULL"},
      {Dialect::Databricks,
       "SELECT o.order_id FROM orders AS o WHERE o.amount > 10 OR NOT EXISTS (SELECT 1 FROM "
       "payments AS p WHERE p.order_id = o.order_id AND p.amount > 5)",
       "SELECT o.order_id AS order_id FROM orders AS o LEFT JOIN (SELECT p.order_id AS _u_1 FROM "
       "payments AS p WHERE p.amount > 5 GROUP BY p.order_id) AS _u_0 ON _u_0._u_1 = o.order_id "
       "WHERE o.amount > 10 OR _u_0._u_1 IS NULL"},
      {Dialect::Redshift,
       "SELECT o.order_id FROM orders AS o WHERE o.amount < (SELECT SUM(p.amount) FROM payments "
       "AS p WHERE p.order_id = o.order_id AND o.customer_id = p.payment_id)",
       "SELECT o.order_id AS order_id FROM orders AS o LEFT JOIN (SELECT SUM(p.amount) AS _u_1, "
       "p.order_id AS _u_2, p.payment_id AS _u_3 FROM payments AS p GROUP BY p.order_id, "
       "p.payment_id) AS _u_0 ON _u_0._u_2 = o.order_id AND _u_0._u_3 = o.customer_id WHERE "
       "o.amount < _u_0._u_1"},
      {Dialect::Postgres,
       "SELECT o.order_id FROM orders AS o WHERE o.amount > (SELECT MAX(p.amount) FROM payments "
       "AS p)",
       "SELECT o.order_id AS order_id FROM orders AS o CROSS JOIN (SELECT MAX(p.amount) AS _u_1 "
       "FROM payments AS p) AS _u_0 WHERE o.amount > _u_0._u_1"},
  };
  // The rule is passed to after_rule as a function. The input SQL is streamed with a failure so
  // the failing case can be identified.
  for (const Case& c : cases)
    EXPECT_EQ(after_rule(c.sql, c.dialect, unnest_subqueries), c.expected) << c.sql;
}

// Each expected string here is just the input after qualification: aliases are added, unnamed
// items become _col_0, and the subquery is kept. In the last case the reference to c two levels
// down blocks both the inner IN and the EXISTS around it.
TEST(UnnestSubqueries, LeavesWhatAJoinWouldAnswerDifferently) {
  // NOT IN and <> ALL (NULLs), IN under OR, a non-equality correlation, COUNT over no rows (0,
  // not NULL), a scalar that may return several rows, EXISTS over an aggregate (always a row), a
  // comma join, LIMIT, RANDOM(), an inner alias that hides an outer one, and a reference two
  // levels out.
  const std::vector<Case> cases{
      {Dialect::DuckDB,
       "SELECT o.order_id FROM orders AS o WHERE o.customer_id NOT IN (SELECT customer_id FROM "
       "customers)",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE o.customer_id NOT IN (SELECT "
       "customers.customer_id AS customer_id FROM customers AS customers)"},
      {Dialect::Postgres,
       "SELECT o.order_id FROM orders AS o WHERE o.customer_id <> ALL (SELECT customer_id FROM "
       "customers)",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE o.customer_id <> ALL (SELECT "
       "customers.customer_id AS customer_id FROM customers AS customers)"},
      {Dialect::BigQuery,
       "SELECT o.order_id FROM orders AS o WHERE o.amount > 10 OR o.customer_id IN (SELECT "
       "customer_id FROM customers)",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE o.amount > 10 OR o.customer_id IN "
       "(SELECT customers.customer_id AS customer_id FROM customers AS customers)"},
      {Dialect::Snowflake,
       "SELECT o.order_id FROM orders AS o WHERE EXISTS (SELECT 1 FROM payments AS p WHERE "
       "p.amount > o.amount)",
       "SELECT O.ORDER_ID AS ORDER_ID FROM ORDERS AS O WHERE EXISTS (SELECT 1 AS _COL_0 FROM "
       "PAYMENTS AS P WHERE P.AMOUNT > O.AMOUNT)"},
      {Dialect::DuckDB,
       "SELECT o.order_id FROM orders AS o WHERE 0 = (SELECT COUNT(*) FROM payments AS p WHERE "
       "p.order_id = o.order_id)",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE 0 = (SELECT COUNT(*) AS _col_0 FROM "
       "payments AS p WHERE p.order_id = o.order_id)"},
      {Dialect::Postgres,
       "SELECT o.order_id FROM orders AS o WHERE o.amount > (SELECT p.amount FROM payments AS p "
       "WHERE p.order_id = o.order_id)",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE o.amount > (SELECT p.amount AS "
       "amount FROM payments AS p WHERE p.order_id = o.order_id)"},
      {Dialect::DuckDB,
       "SELECT o.order_id FROM orders AS o WHERE EXISTS (SELECT MAX(p.amount) FROM payments AS p "
       "WHERE p.order_id = o.order_id)",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE EXISTS (SELECT MAX(p.amount) AS "
       "_col_0 FROM payments AS p WHERE p.order_id = o.order_id)"},
      {Dialect::Redshift,
       "SELECT o.order_id FROM orders AS o, customers AS c WHERE o.customer_id IN (SELECT "
       "customer_id FROM customers)",
       "SELECT o.order_id AS order_id FROM orders AS o, customers AS c WHERE o.customer_id IN "
       "(SELECT customers.customer_id AS customer_id FROM customers AS customers)"},
      {Dialect::Databricks,
       "SELECT o.order_id FROM orders AS o WHERE o.customer_id IN (SELECT customer_id FROM "
       "customers LIMIT 5)",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE o.customer_id IN (SELECT "
       "customers.customer_id AS customer_id FROM customers AS customers LIMIT 5)"},
      {Dialect::Postgres,
       "SELECT o.order_id FROM orders AS o WHERE EXISTS (SELECT 1 FROM payments AS p WHERE "
       "p.order_id = o.order_id AND RANDOM() < 0.5)",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE EXISTS (SELECT 1 AS _col_0 FROM "
       "payments AS p WHERE p.order_id = o.order_id AND RANDOM() < 0.5)"},
      {Dialect::DuckDB,
       "SELECT o.order_id FROM orders AS o WHERE EXISTS (SELECT 1 FROM payments AS o WHERE "
       "o.order_id = 1)",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE EXISTS (SELECT 1 AS _col_0 FROM "
       "payments AS o WHERE o.order_id = 1)"},
      {Dialect::Snowflake,
       "SELECT c.name FROM customers AS c WHERE EXISTS (SELECT 1 FROM orders AS o WHERE "
       "o.customer_id = c.customer_id AND o.order_id IN (SELECT p.order_id FROM payments AS p "
       "WHERE p.amount = c.customer_id))",
       "SELECT C.NAME AS NAME FROM CUSTOMERS AS C WHERE EXISTS (SELECT 1 AS _COL_0 FROM ORDERS "
       "AS O WHERE O.CUSTOMER_ID = C.CUSTOMER_ID AND O.ORDER_ID IN (SELECT P.ORDER_ID AS "
       "ORDER_ID FROM PAYMENTS AS P WHERE P.AMOUNT = C.CUSTOMER_ID))"},
  };
  // Uses the same loop as the first test; a change made by the rule to any of these cases shows as
  // a mismatch against the qualified-only text.
  for (const Case& c : cases)
    EXPECT_EQ(after_rule(c.sql, c.dialect, unnest_subqueries), c.expected) << c.sql;
}

// The statement already uses _u_0 as a table alias, so numbering starts past it. The IN subquery
// becomes _u_1 with key _u_2 and the EXISTS becomes _u_3 with key _u_4, which shows that one
// counter runs across both rewrites in a statement. Both new LEFT JOINs follow the existing JOIN
// in source order.
TEST(UnnestSubqueries, NewNamesAvoidTheQuerysOwn) {
  const Case c{
      Dialect::Postgres,
      "SELECT o.order_id FROM orders AS _u_0 JOIN orders AS o ON o.order_id = _u_0.order_id "
      "WHERE o.customer_id IN (SELECT customer_id FROM customers) AND EXISTS (SELECT 1 FROM "
      "payments AS p WHERE p.order_id = o.order_id)",
      "SELECT o.order_id AS order_id FROM orders AS _u_0 JOIN orders AS o ON o.order_id = "
      "_u_0.order_id LEFT JOIN (SELECT customers.customer_id AS _u_2 FROM customers AS customers "
      "GROUP BY customers.customer_id) AS _u_1 ON o.customer_id = _u_1._u_2 LEFT JOIN (SELECT "
      "p.order_id AS _u_4 FROM payments AS p GROUP BY p.order_id) AS _u_3 ON _u_3._u_4 = "
      "o.order_id WHERE NOT _u_1._u_2 IS NULL AND NOT _u_3._u_4 IS NULL"};
  // Only one case, so no SQL is streamed on failure.
  EXPECT_EQ(after_rule(c.sql, c.dialect, unnest_subqueries), c.expected);
}

} // namespace
} // namespace vellumark::sql
