// DuckDB's COLUMNS(...) inside expressions: with the sources' columns known, the select item is
// copied once per matched column (sources' order), named after the column unless the item has
// an alias; *COLUMNS(...) becomes the call's arguments. Unknown columns leave the item as is.
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace vellumark::sql {
namespace {

using testing::qualified;
using testing::shop_schema;

struct Case {
  const char* sql;
  const char* with_schema; // against the shop schema
  const char* without;     // schema-free run
};

const Case CASES[] = {
    {"SELECT min(COLUMNS(*)), COLUMNS('amount|_id') + 1 FROM orders",
     "SELECT min(orders.order_id) AS order_id, min(orders.customer_id) AS customer_id, "
     "min(orders.amount) AS amount, orders.order_id + 1 AS order_id_1, orders.customer_id + 1 "
     "AS customer_id_1, orders.amount + 1 AS amount_1 FROM orders AS orders",
     "SELECT min(COLUMNS(*)) AS _col_0, COLUMNS('amount|_id') + 1 AS _col_1 FROM orders AS "
     "orders"},
    // One column set read twice moves in step; an alias names every copy.
    {"SELECT COLUMNS(['AMOUNT']) * COLUMNS(['AMOUNT']) AS sq, COLUMNS('name') AS x FROM orders "
     "JOIN customers AS c ON orders.customer_id = c.customer_id",
     "SELECT orders.amount * orders.amount AS sq, c.name AS x FROM orders AS orders JOIN "
     "customers AS c ON orders.customer_id = c.customer_id",
     "SELECT COLUMNS(['AMOUNT']) * COLUMNS(['AMOUNT']) AS sq, COLUMNS('name') AS x FROM orders "
     "AS orders JOIN customers AS c ON orders.customer_id = c.customer_id"},
    {"SELECT coalesce(*COLUMNS(* EXCLUDE (payment_id)), 0) AS c, COLUMNS(* EXCLUDE (amount)) "
     "FROM payments",
     "SELECT coalesce(payments.order_id, payments.amount, 0) AS c, payments.payment_id AS "
     "payment_id, payments.order_id AS order_id FROM payments AS payments",
     "SELECT coalesce(*COLUMNS(* EXCLUDE (payment_id)), 0) AS c, COLUMNS(* EXCLUDE (amount)) AS "
     "_col_1 FROM payments AS payments"},
    // Left as written: a lambda, a substitution alias, two different sets, a nested query's own.
    {"SELECT COLUMNS(c -> c LIKE 'a%') + 1, COLUMNS('(a)mount') AS \"\\1\", COLUMNS('amount') + "
     "COLUMNS('order_id'), (SELECT max(COLUMNS('name')) FROM customers) AS m FROM orders",
     "SELECT COLUMNS(c -> c LIKE 'a%') + 1 AS _col_0, COLUMNS('(a)mount') AS \"\\1\", "
     "COLUMNS('amount') + COLUMNS('order_id') AS _col_2, (SELECT max(customers.name) AS name "
     "FROM customers AS customers) AS m FROM orders AS orders",
     "SELECT COLUMNS(c -> c LIKE 'a%') + 1 AS _col_0, COLUMNS('(a)mount') AS \"\\1\", "
     "COLUMNS('amount') + COLUMNS('order_id') AS _col_2, (SELECT max(COLUMNS('name')) AS _col_0 "
     "FROM customers AS customers) AS m FROM orders AS orders"},
};

TEST(ColumnsExpressions, ExpandOncePerMatchedColumn) {
  for (const Case& c : CASES) {
    EXPECT_EQ(qualified(c.sql, Dialect::DuckDB, shop_schema()), c.with_schema) << c.sql;
    EXPECT_EQ(qualified(c.sql, Dialect::DuckDB, {}), c.without) << "without schema: " << c.sql;
  }
}

} // namespace
} // namespace vellumark::sql
