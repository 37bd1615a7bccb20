/*
 * Runs eliminate_joins over two tables of cases through the shared harness: joins it should drop
 * and joins it should keep.
 */
#include <gtest/gtest.h>

#include "rule_harness.hpp"
#include "sql/optimizer/rules.hpp"

namespace vellumark::sql {
namespace {

using testing::RuleCase;

// Each dropped join is a LEFT JOIN whose right side gives at most one row per key, either by GROUP
// BY on the joined column or by DISTINCT. The GROUP BY may name the column or, in BigQuery, use
// position 1. Nothing may read the right side's columns outside the ON. An extra ANDed condition
// in the ON, like c.name <> 'x', does not block removal. The totals CTE, left unread afterwards,
// still stays in the expected output.
const RuleCase REMOVES[] = {
    {"a grouped CTE joined on its key", Dialect::DuckDB,
     "WITH totals AS (SELECT customer_id, SUM(amount) AS total FROM orders GROUP BY "
     "customer_id) SELECT c.name FROM customers AS c LEFT JOIN totals AS t ON t.customer_id = "
     "c.customer_id",
     "WITH totals AS (SELECT orders.customer_id AS customer_id, SUM(orders.amount) AS "
     "total FROM orders AS orders GROUP BY orders.customer_id) SELECT c.name AS name FROM "
     "customers AS c"},
    {"a DISTINCT derived table, with an extra condition", Dialect::Snowflake,
     "SELECT c.name FROM customers AS c LEFT JOIN (SELECT DISTINCT customer_id FROM orders) AS "
     "o ON c.customer_id = o.customer_id AND c.name <> 'x'",
     "SELECT C.NAME AS NAME FROM CUSTOMERS AS C"},
    {"a key grouped by position, one of several joins", Dialect::BigQuery,
     "SELECT c.name, p.amount FROM customers AS c LEFT JOIN (SELECT customer_id, COUNT(*) AS n "
     "FROM orders GROUP BY 1) AS o ON o.customer_id = c.customer_id JOIN payments AS p ON "
     "p.payment_id = c.customer_id",
     "SELECT c.name AS name, p.amount AS amount FROM customers AS c JOIN payments AS p ON "
     "p.payment_id = c.customer_id"},
};

// Each kept case breaks one of those conditions. The right side may be read, in the select list,
// in WHERE or by a correlated subquery. It may repeat rows per key: grouped on two columns, a
// plain table, UNNEST or ROLLUP. The join may not be a LEFT JOIN. Or the ON may not tie the key to
// outer columns, through an OR or through RANDOM() drawn per row pair. All expect null, matching
// titles that say the join stays.
const RuleCase KEEPS[] = {
    {"an output of the right side is read", Dialect::Postgres,
     "SELECT c.name, o.n FROM customers AS c LEFT JOIN (SELECT customer_id, COUNT(*) AS n FROM "
     "orders GROUP BY customer_id) AS o ON o.customer_id = c.customer_id",
     nullptr},
    {"the right side is read in WHERE", Dialect::Redshift,
     "SELECT c.name FROM customers AS c LEFT JOIN (SELECT customer_id FROM orders GROUP BY "
     "customer_id) AS o ON o.customer_id = c.customer_id WHERE o.customer_id IS NULL",
     nullptr},
    {"not unique on the joined columns", Dialect::DuckDB,
     "SELECT c.name FROM customers AS c LEFT JOIN (SELECT customer_id, order_id FROM orders "
     "GROUP BY customer_id, order_id) AS o ON o.customer_id = c.customer_id",
     nullptr},
    {"a plain table", Dialect::Databricks,
     "SELECT c.name FROM customers AS c LEFT JOIN orders AS o ON o.customer_id = "
     "c.customer_id",
     nullptr},
    {"an inner join", Dialect::Snowflake,
     "SELECT c.name FROM customers AS c JOIN (SELECT DISTINCT customer_id FROM orders) AS o ON "
     "o.customer_id = c.customer_id",
     nullptr},
    {"keys joined by OR", Dialect::Postgres,
     "SELECT c.name FROM customers AS c LEFT JOIN (SELECT DISTINCT customer_id FROM orders) AS "
     "o ON o.customer_id = c.customer_id OR c.name = 'x'",
     nullptr},
    {"a row-returning select list", Dialect::DuckDB,
     "SELECT c.name FROM customers AS c LEFT JOIN (SELECT customer_id, UNNEST([1, 2]) AS n FROM "
     "orders GROUP BY customer_id) AS o ON o.customer_id = c.customer_id",
     nullptr},
    {"grouping sets", Dialect::BigQuery,
     "SELECT c.name FROM customers AS c LEFT JOIN (SELECT customer_id FROM orders GROUP BY "
     "ROLLUP (customer_id)) AS o ON o.customer_id = c.customer_id",
     nullptr},
    {"a key matched to a value drawn per row pair", Dialect::Postgres,
     "SELECT c.name FROM customers AS c LEFT JOIN (SELECT DISTINCT customer_id FROM orders) AS "
     "o ON o.customer_id = FLOOR(RANDOM() * 10)",
     nullptr},
    {"read by a subquery", Dialect::Postgres,
     "SELECT c.name, (SELECT MAX(p.amount) FROM payments AS p WHERE p.order_id = o.customer_id) "
     "AS m FROM customers AS c LEFT JOIN (SELECT DISTINCT customer_id FROM orders) AS o ON "
     "o.customer_id = c.customer_id",
     nullptr},
};

TEST(EliminateJoins, RemovesLeftJoinsThatAddNeitherColumnsNorRows) {
  testing::check_rule_cases("eliminate_joins", REMOVES);
}

TEST(EliminateJoins, KeepsJoinsThatAreReadOrMayRepeatRows) {
  testing::check_rule_cases("eliminate_joins", KEEPS);
}

} // namespace
} // namespace vellumark::sql
