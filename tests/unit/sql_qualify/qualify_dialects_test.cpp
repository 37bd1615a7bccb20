/*
 * Checks qualification across dialects by running each table row through qualified twice, once
 * against shop_schema and once with an empty schema, and comparing the whole output text. The rows
 * cover how each dialect folds the case of unquoted and quoted names, and table-valued sources
 * such as UNNEST, FLATTEN and LATERAL VIEW. They also cover a Snowflake PIVOT, a set operation, a
 * correlated subquery and a join whose columns are ambiguous. The schema decides which source owns
 * a column. Sources written without an alias are given a generated one, such as _Q_0 or _q_0,
 * whose case follows the dialect.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace vellumark::sql {
namespace {

using testing::qualified;
using testing::shop_schema;

// One expected text per run; since the comparison is exact, any change to alias generation,
// quoting or case folding breaks a row here.
struct Case {
  // Drives both parsing and output case: Snowflake rows come back upper-cased (ORDERS.ORDER_ID),
  // Postgres and DuckDB rows lower-cased, and a BigQuery table name keeps its written case (FROM
  // Orders) while its alias is lower-cased.
  Dialect dialect;
  const char* sql;
  // With the schema, known columns find their table: in the join row name goes to customers and
  // amount to orders, and a Postgres or Snowflake quoted "Amount" is left unqualified, while
  // Redshift, DuckDB and Databricks fold it to amount and qualify it.
  const char* with_schema; // against the shop schema
  // Without a schema, a single source takes its unqualified columns, so "Amount" becomes
  // orders."Amount"; with two plain tables nothing is inferred and names stay bare, and a star
  // over a source whose columns are unknown stays a star.
  const char* without;     // schema-free run: unknown columns inferred
};

// One row per dialect and source form; both runs of the lineage are checked.
const Case CASES[] = {
    // Case folding.
    {Dialect::Postgres, R"(SELECT Order_ID, "Amount" FROM Orders)",
     R"(SELECT orders.order_id AS order_id, "Amount" AS "Amount" FROM orders AS orders)",
     R"(SELECT orders.order_id AS order_id, orders."Amount" AS "Amount" FROM orders AS orders)"},
    {Dialect::Redshift, R"(SELECT Order_ID, "Amount" FROM Orders)",
     R"(SELECT orders.order_id AS order_id, orders."amount" AS "amount" FROM orders AS orders)",
     R"(SELECT orders.order_id AS order_id, orders."amount" AS "amount" FROM orders AS orders)"},
    {Dialect::Snowflake, R"(SELECT Order_ID, "Amount" FROM Orders)",
     R"(SELECT ORDERS.ORDER_ID AS ORDER_ID, "Amount" AS "Amount" FROM ORDERS AS ORDERS)",
     R"(SELECT ORDERS.ORDER_ID AS ORDER_ID, ORDERS."Amount" AS "Amount" FROM ORDERS AS ORDERS)"},
    {Dialect::DuckDB, R"(SELECT Order_ID, "Amount" FROM Orders)",
     R"(SELECT orders.order_id AS order_id, orders."amount" AS "amount" FROM orders AS orders)",
     R"(SELECT orders.order_id AS order_id, orders."amount" AS "amount" FROM orders AS orders)"},
    {Dialect::Databricks, "SELECT Order_ID, `Amount` FROM Orders",
     "SELECT orders.order_id AS order_id, orders.`amount` AS `amount` FROM orders AS orders",
     "SELECT orders.order_id AS order_id, orders.`amount` AS `amount` FROM orders AS orders"},
    // BigQuery table names keep their case: `Orders` is not the schema's orders.
    {Dialect::BigQuery, "SELECT Order_ID FROM orders AS O",
     "SELECT o.order_id AS order_id FROM orders AS o",
     "SELECT o.order_id AS order_id FROM orders AS o"},
    {Dialect::BigQuery, "SELECT Order_ID FROM Orders",
     "SELECT orders.order_id AS order_id FROM Orders AS orders",
     "SELECT orders.order_id AS order_id FROM Orders AS orders"},
    // Table-valued sources.
    {Dialect::BigQuery,
     "SELECT order_id, item, pos FROM orders, UNNEST(items) AS item WITH OFFSET AS pos",
     "SELECT orders.order_id AS order_id, item AS item, pos AS pos FROM orders AS orders, "
     "UNNEST(items) AS item WITH OFFSET AS pos",
     "SELECT orders.order_id AS order_id, item AS item, pos AS pos FROM orders AS orders, "
     "UNNEST(orders.items) AS item WITH OFFSET AS pos"},
    {Dialect::Snowflake,
     "SELECT o.order_id, value FROM orders AS o, LATERAL FLATTEN(input => o.items) AS f",
     "SELECT O.ORDER_ID AS ORDER_ID, F.VALUE AS VALUE FROM ORDERS AS O, "
     "LATERAL FLATTEN(input => O.ITEMS) AS F",
     "SELECT O.ORDER_ID AS ORDER_ID, F.VALUE AS VALUE FROM ORDERS AS O, "
     "LATERAL FLATTEN(input => O.ITEMS) AS F"},
    // FLATTEN without an alias is read through a generated one.
    {Dialect::Snowflake, "SELECT value FROM orders, TABLE(FLATTEN(input => orders.items))",
     "SELECT _Q_0.VALUE AS VALUE FROM ORDERS AS ORDERS, TABLE(FLATTEN(input => ORDERS.ITEMS)) "
     "AS _Q_0",
     "SELECT _Q_0.VALUE AS VALUE FROM ORDERS AS ORDERS, TABLE(FLATTEN(input => ORDERS.ITEMS)) "
     "AS _Q_0"},
    {Dialect::Databricks, "SELECT order_id, tag FROM orders LATERAL VIEW explode(tags) t AS tag",
     "SELECT orders.order_id AS order_id, t.tag AS tag FROM orders AS orders "
     "LATERAL VIEW explode(tags) t AS tag",
     "SELECT orders.order_id AS order_id, t.tag AS tag FROM orders AS orders "
     "LATERAL VIEW explode(orders.tags) t AS tag"},
    // A LATERAL VIEW without a table name is read through a generated one.
    {Dialect::Databricks, "SELECT tag FROM orders LATERAL VIEW OUTER explode(tags) AS tag",
     "SELECT _q_0.tag AS tag FROM orders AS orders LATERAL VIEW OUTER explode(tags) _q_0 AS tag",
     "SELECT _q_0.tag AS tag FROM orders AS orders LATERAL VIEW OUTER explode(orders.tags) _q_0 "
     "AS tag"},
    {Dialect::DuckDB, "SELECT * FROM customers, UNNEST([1, 2]) AS u(n)",
     "SELECT customers.customer_id AS customer_id, customers.name AS name, u.n AS n "
     "FROM customers AS customers, UNNEST([1, 2]) AS u(n)",
     "SELECT * FROM customers AS customers, UNNEST([1, 2]) AS u(n)"},
    {Dialect::Postgres, "SELECT n FROM orders, unnest(ARRAY[1, 2]) AS n",
     "SELECT n.n AS n FROM orders AS orders, UNNEST(ARRAY[1, 2]) AS n",
     "SELECT n.n AS n FROM orders AS orders, UNNEST(ARRAY[1, 2]) AS n"},
    // PIVOT: the source's other columns, then one per IN value; without a schema the source's
    // columns are unknown and the star stays.
    {Dialect::Snowflake, "SELECT * FROM orders PIVOT(SUM(amount) FOR customer_id IN (1, 2)) AS p",
     R"(SELECT P.ORDER_ID AS ORDER_ID, P."1" AS "1", P."2" AS "2" FROM ORDERS )"
     "PIVOT(SUM(AMOUNT) FOR CUSTOMER_ID IN (1, 2)) AS P",
     "SELECT * FROM ORDERS PIVOT(SUM(AMOUNT) FOR CUSTOMER_ID IN (1, 2)) AS P"},
    // Set operations: each branch is qualified on its own.
    {Dialect::DuckDB,
     "SELECT order_id FROM orders UNION ALL SELECT customer_id FROM customers "
     "ORDER BY order_id",
     "SELECT orders.order_id AS order_id FROM orders AS orders UNION ALL "
     "SELECT customers.customer_id AS customer_id FROM customers AS customers ORDER BY order_id",
     "SELECT orders.order_id AS order_id FROM orders AS orders UNION ALL "
     "SELECT customers.customer_id AS customer_id FROM customers AS customers ORDER BY order_id"},
    // Correlated subqueries read the enclosing query's sources.
    {Dialect::Postgres,
     "SELECT order_id FROM orders AS o WHERE amount > (SELECT AVG(amount) FROM orders AS i "
     "WHERE i.customer_id = o.customer_id)",
     "SELECT o.order_id AS order_id FROM orders AS o WHERE o.amount > (SELECT AVG(i.amount) AS "
     "_col_0 FROM orders AS i WHERE i.customer_id = o.customer_id)",
     "SELECT o.order_id AS order_id FROM orders AS o WHERE o.amount > (SELECT AVG(i.amount) AS "
     "_col_0 FROM orders AS i WHERE i.customer_id = o.customer_id)"},
    // Two sources whose columns are unknown: nothing to infer from.
    {Dialect::Postgres, "SELECT name, amount FROM orders JOIN customers ON TRUE",
     "SELECT customers.name AS name, orders.amount AS amount FROM orders AS orders JOIN "
     "customers AS customers ON TRUE",
     "SELECT name AS name, amount AS amount FROM orders AS orders JOIN customers AS customers "
     "ON TRUE"},
};

// Both runs are checked for every row, and each failure message names the dialect and the input
// SQL so the failing row can be found.
TEST(QualifyDialects, WithAndWithoutSchema) {
  for (const Case& c : CASES) {
    EXPECT_EQ(qualified(c.sql, c.dialect, shop_schema()), c.with_schema)
        << dialect_name(c.dialect) << ": " << c.sql;
    // Empty braces pass no schema, so columns are inferred from the query alone, as when
    // UNNEST(items) becomes UNNEST(orders.items).
    EXPECT_EQ(qualified(c.sql, c.dialect, {}), c.without)
        << dialect_name(c.dialect) << " without schema: " << c.sql;
  }
}

} // namespace
} // namespace vellumark::sql
