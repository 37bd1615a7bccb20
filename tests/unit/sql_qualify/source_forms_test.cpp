// Sources written in less common forms bind their columns to the right table in the lineage's
// qualification run (and never crash it).
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace vellumark::sql {
namespace {

using testing::qualified;
using testing::shop_schema;

struct Case {
  Dialect dialect;
  const char* sql;
  const char* expected;
};

const Case CASES[] = {
    // The sources inside parenthesized joins are read by the enclosing query.
    {Dialect::Postgres,
     "SELECT name, payment_id FROM customers AS c LEFT JOIN (orders AS o JOIN payments AS p ON "
     "o.order_id = p.order_id) ON c.customer_id = o.customer_id",
     "SELECT c.name AS name, p.payment_id AS payment_id FROM customers AS c LEFT JOIN (orders "
     "AS o JOIN payments AS p ON o.order_id = p.order_id) ON c.customer_id = o.customer_id"},
    {Dialect::DuckDB, "SELECT payment_id, name FROM customers, (orders CROSS JOIN payments)",
     "SELECT payments.payment_id AS payment_id, customers.name AS name FROM customers AS "
     "customers, (orders AS orders CROSS JOIN payments AS payments)"},
    // ORDER BY after a parenthesized query names its output columns.
    {Dialect::BigQuery,
     "WITH c AS ((SELECT order_id FROM orders) ORDER BY order_id LIMIT 5) SELECT * FROM c",
     "WITH c AS ((SELECT orders.order_id AS order_id FROM orders AS orders) ORDER BY order_id "
     "LIMIT 5) SELECT c.order_id AS order_id FROM c AS c"},
    // The match condition of an ASOF join and the CONNECT BY clauses read the query's sources.
    {Dialect::Snowflake,
     "SELECT name, payment_id FROM customers AS c ASOF JOIN payments AS p MATCH_CONDITION "
     "(c.customer_id >= order_id) ON c.customer_id = p.payment_id",
     "SELECT C.NAME AS NAME, P.PAYMENT_ID AS PAYMENT_ID FROM CUSTOMERS AS C ASOF JOIN PAYMENTS AS "
     "P MATCH_CONDITION (C.CUSTOMER_ID >= P.ORDER_ID) ON C.CUSTOMER_ID = P.PAYMENT_ID"},
    {Dialect::Snowflake,
     "SELECT CONNECT_BY_ROOT order_id AS root FROM orders START WITH customer_id IS NULL "
     "CONNECT BY customer_id = PRIOR order_id",
     "SELECT CONNECT_BY_ROOT ORDERS.ORDER_ID AS ROOT FROM ORDERS AS ORDERS START WITH "
     "ORDERS.CUSTOMER_ID IS NULL CONNECT BY ORDERS.CUSTOMER_ID = PRIOR ORDERS.ORDER_ID"},
    // Positional columns of a staged file stay positional: no quotes, no invented alias.
    {Dialect::Snowflake, "SELECT t.$1, $2 FROM @db.sch.stage/path (FILE_FORMAT => 'f') AS t, @s",
     "SELECT T.$1 AS \"$1\", $2 AS _COL_1 FROM @db.sch.stage/path (FILE_FORMAT => 'f') AS T, @s"},
};

TEST(SourceForms, ColumnsBindToTheirSource) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(qualified(c.sql, c.dialect, shop_schema()), c.expected);
  }
}

} // namespace
} // namespace vellumark::sql
