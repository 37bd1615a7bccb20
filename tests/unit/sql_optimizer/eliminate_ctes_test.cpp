/*
 * Runs eliminate_ctes over table-driven cases through check_rule_cases from the shared harness.
 * Each case gives a title, a dialect, an input query and the expected printed output. Expected
 * texts are in qualified form, with every column prefixed and every source aliased.
 */
#include "rule_harness.hpp"

namespace vellumark::sql {
namespace {

using testing::RuleCase;

// A CTE survives only if the main query reaches it, directly or through surviving CTEs, subqueries
// or set operation branches. In the chain case b is unused and a is read only by b, so both go. p
// and q read only each other, so neither is reached. In the shadowed case the outer a is unused
// because the inner WITH's a hides it. The null expectations sit with the cases titled as staying.
// When the recursive r goes, the remaining list keeps the RECURSIVE keyword.
const RuleCase CASES[] = {
    {"an unused CTE goes", Dialect::Postgres,
     "WITH a AS (SELECT order_id FROM orders), b AS (SELECT name FROM customers) "
     "SELECT order_id FROM a",
     "WITH a AS (SELECT orders.order_id AS order_id FROM orders AS orders) "
     "SELECT a.order_id AS order_id FROM a AS a"},
    {"a chain only an unused CTE reads goes with it", Dialect::DuckDB,
     "WITH a AS (SELECT order_id FROM orders), b AS (SELECT order_id FROM a) "
     "SELECT name FROM customers",
     "SELECT customers.name AS name FROM customers AS customers"},
    {"a CTE read only in a subquery stays", Dialect::Snowflake,
     "WITH a AS (SELECT customer_id FROM orders) "
     "SELECT name FROM customers WHERE customer_id IN (SELECT customer_id FROM a)",
     nullptr},
    {"a CTE read by a used CTE stays", Dialect::BigQuery,
     "WITH a AS (SELECT order_id FROM orders), b AS (SELECT order_id FROM a) "
     "SELECT order_id FROM b",
     nullptr},
    {"an unused nested CTE goes, the used one stays", Dialect::Databricks,
     "SELECT x.order_id FROM (WITH a AS (SELECT order_id FROM orders), "
     "b AS (SELECT name FROM customers) SELECT order_id FROM a) AS x",
     "SELECT x.order_id AS order_id FROM (WITH a AS (SELECT orders.order_id AS order_id "
     "FROM orders AS orders) SELECT a.order_id AS order_id FROM a AS a) AS x"},
    {"a used recursive CTE stays", Dialect::Postgres,
     "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r WHERE n < 3) "
     "SELECT n FROM r",
     nullptr},
    {"an unused recursive CTE goes though it reads itself", Dialect::DuckDB,
     "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r WHERE n < 3), "
     "a AS (SELECT order_id FROM orders) SELECT order_id FROM a",
     "WITH RECURSIVE a AS (SELECT orders.order_id AS order_id FROM orders AS orders) "
     "SELECT a.order_id AS order_id FROM a AS a"},
    {"CTEs that read only each other and nothing uses go", Dialect::Postgres,
     "WITH RECURSIVE p AS (SELECT n FROM q), q AS (SELECT n FROM p) SELECT name FROM customers",
     "SELECT customers.name AS name FROM customers AS customers"},
    {"a CTE a set operation branch reads stays", Dialect::Redshift,
     "WITH a AS (SELECT order_id FROM orders), b AS (SELECT payment_id FROM payments) "
     "SELECT order_id FROM a UNION ALL SELECT order_id FROM orders",
     "WITH a AS (SELECT orders.order_id AS order_id FROM orders AS orders) "
     "SELECT a.order_id AS order_id FROM a AS a UNION ALL "
     "SELECT orders.order_id AS order_id FROM orders AS orders"},
    {"a shadowed CTE name does not keep the outer one", Dialect::DuckDB,
     "WITH a AS (SELECT order_id FROM orders) "
     "SELECT y.name FROM (WITH a AS (SELECT name FROM customers) SELECT name FROM a) AS y",
     "SELECT y.name AS name FROM (WITH a AS (SELECT customers.name AS name "
     "FROM customers AS customers) SELECT a.name AS name FROM a AS a) AS y"},
};

TEST(EliminateCtes, RemovesWhatNothingReaches) {
  testing::check_rule_cases("eliminate_ctes", CASES);
}

} // namespace
} // namespace vellumark::sql
