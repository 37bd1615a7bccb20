// Joins in parentheses: USING and NATURAL inside them tie only the sources within, and an alias
// over them hides the tables inside, in every warehouse that writes them.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "sql/scope/scope.hpp"
#include "sql/syntax/errors.hpp"

namespace vellumark::sql {
namespace {

using testing::lineage_options;
using testing::qualified;
using testing::shop_schema;

// Each case is qualified twice: against shop_schema, compared with with_schema, and with an empty
// schema, compared with without or expected to throw.
struct Case {
  Dialect dialect;
  const char* sql;
  // Output text after qualification against shop_schema.
  const char* with_schema;
  // nullptr: without a schema the USING columns are unknown, which is the join error.
  const char* without;
};

// Each run goes through qualified, which parses the SQL again. The two runs therefore never share
// a tree, and a change made by the first cannot reach the second.
void check(const Case& c) {
  EXPECT_EQ(qualified(c.sql, c.dialect, shop_schema()), c.with_schema)
      << dialect_name(c.dialect) << ": " << c.sql;
  // A non-null without string means the schema-free run must succeed and print exactly that text.
  if (c.without) {
    EXPECT_EQ(qualified(c.sql, c.dialect, {}), c.without)
        << dialect_name(c.dialect) << " without schema: " << c.sql;
  } else {
    // Without a schema, the columns a USING join names cannot be found in its sources, so
    // qualification must raise OptimizeError. NATURAL cases give a without string instead, because
    // unknown columns leave NATURAL joins as written.
    EXPECT_THROW(qualified(c.sql, c.dialect, {}), OptimizeError) << c.sql;
  }
}

// First case: USING (order_id) inside the parentheses becomes ON o.order_id = p.order_id, and the
// star prints that column once as COALESCE(o.order_id, p.order_id). The customer_id columns of c
// and o stay separate because the outer join uses ON. In the Redshift and Databricks cases the
// outer USING meets an inner group, so o.order_id is compared with COALESCE(p.order_id,
// o2.order_id), and the output coalesces all three. In the Snowflake NATURAL case payments shares
// ORDER_ID and AMOUNT with the group, so the outer ON has two equalities.
TEST(JoinedTables, UsingAndNaturalInsideParentheses) {
  const Case cases[] = {
      {Dialect::Postgres,
       "SELECT * FROM customers AS c LEFT JOIN (orders AS o JOIN payments AS p USING (order_id)) "
       "ON c.customer_id = o.customer_id",
       "SELECT c.customer_id AS customer_id, c.name AS name, COALESCE(o.order_id, p.order_id) "
       "AS order_id, o.customer_id AS customer_id, o.amount AS amount, p.payment_id AS "
       "payment_id, p.amount AS amount FROM customers AS c LEFT JOIN (orders AS o JOIN "
       "payments AS p ON o.order_id = p.order_id) ON c.customer_id = o.customer_id",
       nullptr},
      {Dialect::DuckDB,
       "SELECT order_id FROM customers AS c LEFT JOIN (orders AS o JOIN payments AS p USING "
       "(order_id)) ON c.customer_id = o.customer_id",
       "SELECT COALESCE(o.order_id, p.order_id) AS order_id FROM customers AS c LEFT JOIN "
       "(orders AS o JOIN payments AS p ON o.order_id = p.order_id) ON c.customer_id = "
       "o.customer_id",
       nullptr},
      {Dialect::BigQuery,
       "SELECT * FROM customers JOIN (orders JOIN payments USING (order_id)) USING (customer_id)",
       "SELECT COALESCE(customers.customer_id, orders.customer_id) AS customer_id, "
       "customers.name AS name, COALESCE(orders.order_id, payments.order_id) AS order_id, "
       "orders.amount AS amount, payments.payment_id AS payment_id, payments.amount AS amount "
       "FROM customers AS customers JOIN (orders AS orders JOIN payments AS payments ON "
       "orders.order_id = payments.order_id) ON customers.customer_id = orders.customer_id",
       nullptr},
      {Dialect::Snowflake, "SELECT * FROM payments NATURAL JOIN (orders NATURAL JOIN customers)",
       "SELECT PAYMENTS.PAYMENT_ID AS PAYMENT_ID, COALESCE(PAYMENTS.ORDER_ID, ORDERS.ORDER_ID) "
       "AS ORDER_ID, COALESCE(PAYMENTS.AMOUNT, ORDERS.AMOUNT) AS AMOUNT, "
       "COALESCE(ORDERS.CUSTOMER_ID, CUSTOMERS.CUSTOMER_ID) AS CUSTOMER_ID, CUSTOMERS.NAME AS "
       "NAME FROM PAYMENTS AS PAYMENTS JOIN (ORDERS AS ORDERS JOIN CUSTOMERS AS CUSTOMERS ON "
       "ORDERS.CUSTOMER_ID = CUSTOMERS.CUSTOMER_ID) ON PAYMENTS.ORDER_ID = ORDERS.ORDER_ID AND "
       "PAYMENTS.AMOUNT = ORDERS.AMOUNT",
       // Unknown columns: the joins stay as written.
       "SELECT * FROM PAYMENTS AS PAYMENTS NATURAL JOIN (ORDERS AS ORDERS NATURAL JOIN CUSTOMERS "
       "AS CUSTOMERS)"},
      {Dialect::Redshift,
       "SELECT order_id, name FROM customers AS c JOIN (orders AS o LEFT JOIN (payments AS p "
       "JOIN orders AS o2 USING (order_id)) USING (order_id)) ON c.customer_id = o.customer_id",
       "SELECT COALESCE(o.order_id, p.order_id, o2.order_id) AS order_id, c.name AS name FROM "
       "customers AS c JOIN (orders AS o LEFT JOIN (payments AS p JOIN orders AS o2 ON "
       "p.order_id = o2.order_id) ON o.order_id = COALESCE(p.order_id, o2.order_id)) ON "
       "c.customer_id = o.customer_id",
       nullptr},
      {Dialect::Databricks,
       "SELECT * FROM orders AS o FULL JOIN (payments AS p JOIN orders AS o2 USING (order_id)) "
       "USING (order_id)",
       "SELECT COALESCE(o.order_id, p.order_id, o2.order_id) AS order_id, o.customer_id AS "
       "customer_id, o.amount AS amount, p.payment_id AS payment_id, p.amount AS amount, "
       "o2.customer_id AS customer_id, o2.amount AS amount FROM orders AS o FULL JOIN "
       "(payments AS p JOIN orders AS o2 ON p.order_id = o2.order_id) ON o.order_id = "
       "COALESCE(p.order_id, o2.order_id)",
       nullptr},
  };
  // Each case gets both runs from check.
  for (const Case& c : cases)
    check(c);
}

// An alias over a parenthesised join turns the group into a derived table that lists its columns,
// and outer references resolve through j only. A DuckDB column-alias list, j(k, id, amt, nm),
// moves into the inner select as output aliases and is dropped from the alias. In the fourth case,
// names that collide in the outer star get _1 suffixes: amount_1 inside j, and customer_id_1 and
// name_1 outside.
TEST(JoinedTables, AliasHidesTheTablesInside) {
  // The without strings show that, with no schema, the inner select becomes SELECT *, yet j.name
  // still binds to j and not to o or c inside it.
  const Case cases[] = {
      {Dialect::Postgres,
       "SELECT j.order_id, payment_id FROM (orders JOIN payments USING (order_id)) AS j",
       "SELECT j.order_id AS order_id, j.payment_id AS payment_id FROM (SELECT "
       "COALESCE(orders.order_id, payments.order_id) AS order_id, orders.customer_id AS "
       "customer_id, orders.amount AS amount, payments.payment_id AS payment_id, "
       "payments.amount AS amount FROM orders AS orders JOIN payments AS payments ON "
       "orders.order_id = payments.order_id) AS j",
       nullptr},
      {Dialect::DuckDB,
       "SELECT * FROM (orders AS o JOIN customers AS c USING (customer_id)) AS j(k, id, amt, nm)",
       "SELECT j.k AS k, j.id AS id, j.amt AS amt, j.nm AS nm FROM (SELECT o.order_id AS k, "
       "COALESCE(o.customer_id, c.customer_id) AS id, o.amount AS amt, c.name AS nm FROM "
       "orders AS o JOIN customers AS c ON o.customer_id = c.customer_id) AS j",
       nullptr},
      {Dialect::Databricks,
       "SELECT j.name FROM payments AS p JOIN (orders AS o JOIN customers AS c ON o.customer_id = "
       "c.customer_id) AS j ON p.order_id = j.order_id",
       "SELECT j.name AS name FROM payments AS p JOIN (SELECT o.order_id AS order_id, "
       "o.customer_id AS customer_id, o.amount AS amount, c.customer_id AS customer_id, c.name "
       "AS name FROM orders AS o JOIN customers AS c ON o.customer_id = c.customer_id) AS j ON "
       "p.order_id = j.order_id",
       // Unknown columns: j.name still reads j, never a table inside it.
       "SELECT j.name AS name FROM payments AS p JOIN (SELECT * FROM orders AS o JOIN customers AS "
       "c ON o.customer_id = c.customer_id) AS j ON p.order_id = j.order_id"},
      {Dialect::DuckDB,
       "SELECT * FROM customers AS c JOIN ((orders JOIN payments USING (order_id)) AS j JOIN "
       "customers AS c2 USING (customer_id)) ON c.name = c2.name",
       "SELECT c.customer_id AS customer_id, c.name AS name, j.order_id AS order_id, "
       "COALESCE(j.customer_id, c2.customer_id) AS customer_id_1, j.amount AS amount, "
       "j.payment_id AS payment_id, j.amount_1 AS amount_1, c2.name AS name_1 FROM customers AS "
       "c JOIN ((SELECT COALESCE(orders.order_id, payments.order_id) AS order_id, "
       "orders.customer_id AS customer_id, orders.amount AS amount, payments.payment_id AS "
       "payment_id, payments.amount AS amount_1 FROM orders AS orders JOIN payments AS payments "
       "ON orders.order_id = payments.order_id) AS j JOIN customers AS c2 ON j.customer_id = "
       "c2.customer_id) ON c.name = c2.name",
       nullptr},
      // Parentheses around one source inside the group are only parentheses.
      {Dialect::Postgres, "SELECT * FROM orders AS o LEFT JOIN ((payments AS p)) AS j",
       "SELECT o.order_id AS order_id, o.customer_id AS customer_id, o.amount AS amount, "
       "j.payment_id AS payment_id, j.order_id AS order_id, j.amount AS amount FROM orders "
       "AS o LEFT JOIN (SELECT p.payment_id AS payment_id, p.order_id AS order_id, p.amount AS "
       "amount FROM payments AS p) AS j",
       "SELECT * FROM orders AS o LEFT JOIN (SELECT * FROM payments AS p) AS j"},
      {Dialect::Postgres,
       "SELECT j.name FROM payments AS p JOIN ((orders AS o JOIN customers AS c ON o.customer_id "
       "= c.customer_id)) AS j ON p.order_id = j.order_id",
       "SELECT j.name AS name FROM payments AS p JOIN (SELECT o.order_id AS order_id, "
       "o.customer_id AS customer_id, o.amount AS amount, c.customer_id AS customer_id, c.name "
       "AS name FROM orders AS o JOIN customers AS c ON o.customer_id = c.customer_id) AS j ON "
       "p.order_id = j.order_id",
       "SELECT j.name AS name FROM payments AS p JOIN (SELECT * FROM orders AS o JOIN customers AS "
       "c ON o.customer_id = c.customer_id) AS j ON p.order_id = j.order_id"},
  };
  // Each case gets both runs from check.
  for (const Case& c : cases)
    check(c);
}

// Only the sources inside the parentheses are searched for a USING column inside them, and only
// the sources on each side for an outer one. A missing column raises OptimizeError with this exact
// message.
TEST(JoinedTables, UsingColumnMissingInsideRaisesTheJoinError) {
  // In the second case name exists in customers but not in the group on the right, so the outer
  // USING (name) fails.
  const std::pair<const char*, const char*> cases[] = {
      // payments has no customer_id: the orders outside the parentheses are not before it.
      {"SELECT * FROM orders JOIN (customers JOIN payments USING (customer_id)) ON TRUE",
       "Cannot automatically join: customer_id."},
      {"SELECT * FROM customers JOIN (orders JOIN payments USING (order_id)) USING (name)",
       "Cannot automatically join: name."},
  };
  // Each case pairs the SQL with the exact error text it must raise.
  for (const auto& [sql, message] : cases) {
    try {
      qualified(sql, Dialect::Postgres, shop_schema());
      // Reached only if qualification returned without throwing, which fails the test.
      ADD_FAILURE() << sql;
    } catch (const OptimizeError& e) {
      // Compares the whole message, so any change to its wording breaks these cases.
      EXPECT_STREQ(e.what(), message) << sql;
    }
  }
}

// The lineage reads the scopes: every column is bound to a source of its own level.
TEST(JoinedTables, ScopesListNothingLeftUnbound) {
  // After qualification, every scope must report no unqualified columns and no external columns:
  // each column has a qualifier, and that qualifier names a source in its own scope.
  for (const char* sql :
       {"SELECT order_id, name FROM customers AS c LEFT JOIN (orders AS o JOIN payments AS p "
        "USING (order_id)) ON c.customer_id = o.customer_id",
        "SELECT j.order_id, payment_id FROM (orders JOIN payments USING (order_id)) AS j",
        "SELECT * FROM payments NATURAL JOIN (orders NATURAL JOIN customers)"}) {
    auto tree = parse_one(sql, Dialect::DuckDB);
    // The root returned by qualify_query, not tree->root(), is what gets scoped.
    Node* root = qualify_query(tree->root(), Dialect::DuckDB, shop_schema(), lineage_options());
    ScopeTree scopes = build_scope(root);
    // Checks every scope in the tree, including those of the parenthesised groups and derived
    // tables, not just the outer one.
    for (Scope* s : scopes.scopes()) {
      EXPECT_TRUE(s->unqualified_columns().empty()) << sql;
      EXPECT_TRUE(s->external_columns().empty()) << sql;
    }
  }
}

} // namespace
} // namespace vellumark::sql
