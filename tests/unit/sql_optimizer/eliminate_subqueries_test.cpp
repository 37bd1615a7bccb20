/*
 * Runs eliminate_subqueries over cases that lift derived tables into CTEs named after their
 * aliases. Other cases keep a derived table in place because moving it would change what it reads.
 */
#include "rule_harness.hpp"

namespace vellumark::sql {
namespace {

using testing::RuleCase;

// Each new CTE goes before whatever reads it: an inner derived table before its outer one (x
// before p), and one inside a CTE body before that CTE (s before big). Identical bodies share one
// CTE, so b reads A. Bodies calling RAND() stay two, since sharing them would make both sides read
// the same draws. A derived table equal to an existing CTE reads that CTE instead. A name already
// taken by a read table gets a suffix: the new CTE becomes orders_2, while the outer alias keeps
// orders.
const RuleCase CASES[] = {
    {"a derived table in FROM becomes a CTE named by its alias", Dialect::Postgres,
     "SELECT d.order_id FROM (SELECT order_id FROM orders WHERE amount > 10) AS d",
     "WITH d AS (SELECT orders.order_id AS order_id FROM orders AS orders WHERE "
     "orders.amount > 10) SELECT d.order_id AS order_id FROM d AS d"},
    {"nested derived tables come out inner first", Dialect::DuckDB,
     "SELECT o.order_id, p.amount FROM orders AS o JOIN (SELECT x.order_id, x.amount "
     "FROM (SELECT order_id, amount FROM payments) AS x) AS p ON o.order_id = "
     "p.order_id",
     "WITH x AS (SELECT payments.order_id AS order_id, payments.amount AS amount "
     "FROM payments AS payments), p AS (SELECT x.order_id AS order_id, x.amount AS "
     "amount FROM x AS x) SELECT o.order_id AS order_id, p.amount AS amount FROM "
     "orders AS o JOIN p AS p ON o.order_id = p.order_id"},
    {"identical derived tables share one CTE", Dialect::Snowflake,
     "SELECT a.customer_id, b.customer_id FROM (SELECT customer_id FROM orders) AS a "
     "JOIN (SELECT customer_id FROM orders) AS b ON a.customer_id = b.customer_id",
     "WITH A AS (SELECT ORDERS.CUSTOMER_ID AS CUSTOMER_ID FROM ORDERS AS ORDERS) "
     "SELECT A.CUSTOMER_ID AS CUSTOMER_ID, B.CUSTOMER_ID AS CUSTOMER_ID FROM A AS A "
     "JOIN A AS B ON A.CUSTOMER_ID = B.CUSTOMER_ID"},
    {"identical derived tables that draw random values stay apart", Dialect::BigQuery,
     "SELECT a.r, b.r FROM (SELECT RAND() AS r FROM orders) AS a CROSS JOIN (SELECT "
     "RAND() AS r FROM orders) AS b",
     "WITH a AS (SELECT RAND() AS r FROM orders AS orders), b AS (SELECT RAND() AS r "
     "FROM orders AS orders) SELECT a.r AS r, b.r AS r FROM a AS a CROSS JOIN b AS b"},
    {"a derived table in a CTE body goes before that CTE", Dialect::Databricks,
     "WITH big AS (SELECT s.order_id FROM (SELECT order_id FROM orders WHERE amount "
     "> 10) AS s) SELECT order_id FROM big",
     "WITH s AS (SELECT orders.order_id AS order_id FROM orders AS orders WHERE "
     "orders.amount > 10), big AS (SELECT s.order_id AS order_id FROM s AS s) SELECT "
     "big.order_id AS order_id FROM big AS big"},
    {"a new CTE does not take the name of a table the query reads", Dialect::Redshift,
     "SELECT orders.name, o.order_id FROM (SELECT name FROM customers) AS orders "
     "CROSS JOIN orders AS o",
     "WITH orders_2 AS (SELECT customers.name AS name FROM customers AS customers) "
     "SELECT orders.name AS name, o.order_id AS order_id FROM orders_2 AS orders "
     "CROSS JOIN orders AS o"},
    {"a derived table reading an enclosing level stays", Dialect::Postgres,
     "SELECT c.name FROM customers AS c WHERE EXISTS (SELECT 1 FROM (SELECT "
     "o.order_id FROM orders AS o WHERE o.customer_id = c.customer_id) AS d)",
     nullptr},
    {"a lateral derived table stays", Dialect::Postgres,
     "SELECT c.name, l.n FROM customers AS c CROSS JOIN LATERAL (SELECT COUNT(*) AS "
     "n FROM orders AS o WHERE o.customer_id = c.customer_id) AS l",
     nullptr},
    {"a derived table with its own WITH stays, and what reads its CTEs", Dialect::DuckDB,
     "SELECT d.name FROM (WITH a AS (SELECT name FROM customers) SELECT y.name FROM "
     "(SELECT a.name FROM a) AS y) AS d",
     nullptr},
    {"in a recursive WITH only the main query's derived tables move", Dialect::Postgres,
     "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT t.n + 1 FROM (SELECT n "
     "FROM r) AS t WHERE t.n < 3) SELECT q.n FROM (SELECT n FROM r) AS q",
     "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT t.n + 1 AS _col_0 FROM "
     "(SELECT r.n AS n FROM r AS r) AS t WHERE t.n < 3), q AS (SELECT r.n AS n FROM "
     "r AS r) SELECT q.n AS n FROM q AS q"},
    {"derived tables in set operation branches move to the top", Dialect::Snowflake,
     "SELECT u.order_id FROM (SELECT order_id FROM orders) AS u UNION ALL SELECT "
     "v.order_id FROM (SELECT order_id FROM payments) AS v",
     "WITH U AS (SELECT ORDERS.ORDER_ID AS ORDER_ID FROM ORDERS AS ORDERS), V AS "
     "(SELECT PAYMENTS.ORDER_ID AS ORDER_ID FROM PAYMENTS AS PAYMENTS) SELECT "
     "U.ORDER_ID AS ORDER_ID FROM U AS U UNION ALL SELECT V.ORDER_ID AS ORDER_ID "
     "FROM V AS V"},
    {"a derived table equal to an existing CTE reads that CTE", Dialect::DuckDB,
     "WITH a AS (SELECT customer_id FROM orders) SELECT x.customer_id FROM (SELECT "
     "customer_id FROM orders) AS x JOIN a ON x.customer_id = a.customer_id",
     "WITH a AS (SELECT orders.customer_id AS customer_id FROM orders AS orders) "
     "SELECT x.customer_id AS customer_id FROM a AS x JOIN a AS a ON x.customer_id = "
     "a.customer_id"},
    {"a DuckDB derived table reading an earlier source stays", Dialect::DuckDB,
     "SELECT o.order_id, t.x FROM orders AS o, (SELECT o.amount AS x) AS t", nullptr},
    {"a pivoted derived table stays", Dialect::DuckDB,
     "SELECT * FROM (SELECT customer_id, amount FROM orders) PIVOT (SUM(amount) FOR "
     "customer_id IN (1, 2))",
     nullptr},
};

// In the cases where a derived table stays, it reads something the top level cannot see: an
// enclosing query's c, a LATERAL or earlier DuckDB source, its own WITH, or a PIVOT applied to it.
// In the recursive WITH only q, from the main query, moves, while t inside r's body stays. In that
// output the unaliased t.n + 1 prints with the alias _col_0.
TEST(EliminateSubqueries, TurnsDerivedTablesIntoCtesWhereTheyMeanTheSame) {
  testing::check_rule_cases("eliminate_subqueries", CASES);
}

} // namespace
} // namespace vellumark::sql
