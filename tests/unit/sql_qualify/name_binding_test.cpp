// How each warehouse binds names: select aliases in later clauses, NATURAL, SEMI and ANTI joins,
// struct fields and whole-row references, alias column lists, UNNEST of structs and set
// operations by name. Each row is checked against a schema and without one, as the lineage
// runs it.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "sql/scope/scope.hpp"
#include "sql/scope/struct_fields.hpp"
#include "sql/syntax/errors.hpp"

namespace vellumark::sql {
namespace {

using testing::lineage_options;
using testing::qualified;

// The shop tables and one table with a struct and an array of structs.
SchemaMapping schema() {
  SchemaMapping s = testing::shop_schema();
  s.push_back({"events",
               {{"id", "INT64"},
                {"payload", "STRUCT<a INT64, b STRUCT<c STRING>>"},
                {"items", "ARRAY<STRUCT<sku STRING, qty INT64>>"}}});
  return s;
}

struct Case {
  Dialect dialect;
  const char* sql;
  const char* with_schema;
  const char* without; // nullptr: as with the schema
};

void check(const Case& c) {
  EXPECT_EQ(qualified(c.sql, c.dialect, schema()), c.with_schema)
      << dialect_name(c.dialect) << ": " << c.sql;
  EXPECT_EQ(qualified(c.sql, c.dialect, {}), c.without ? c.without : c.with_schema)
      << dialect_name(c.dialect) << " without schema: " << c.sql;
}

TEST(NameBinding, SelectAliasesWhereEachWarehouseReadsThem) {
  const Case cases[] = {
      // Snowflake and DuckDB read aliases in later items and in every clause.
      {Dialect::Snowflake,
       "SELECT amount * 2 AS d, d + 1 AS e FROM orders WHERE d > 10 QUALIFY e > 1",
       "SELECT ORDERS.AMOUNT * 2 AS D, ORDERS.AMOUNT * 2 + 1 AS E FROM ORDERS AS ORDERS "
       "WHERE ORDERS.AMOUNT * 2 > 10 QUALIFY ORDERS.AMOUNT * 2 + 1 > 1",
       nullptr},
      {Dialect::DuckDB,
       "SELECT customer_id AS c, SUM(amount) AS s FROM orders WHERE c > 0 GROUP BY c HAVING s > 1",
       "SELECT orders.customer_id AS c, SUM(orders.amount) AS s FROM orders AS orders "
       "WHERE orders.customer_id > 0 GROUP BY orders.customer_id HAVING SUM(orders.amount) > 1",
       nullptr},
      // Redshift: later items and WHERE.
      {Dialect::Redshift, "SELECT amount AS a, a + 1 AS b FROM orders WHERE a > 1",
       "SELECT orders.amount AS a, orders.amount + 1 AS b FROM orders AS orders "
       "WHERE orders.amount > 1",
       nullptr},
      // Databricks: later items, but WHERE reads the sources only.
      {Dialect::Databricks, "SELECT amount AS a, a + 1 AS b FROM orders WHERE a > 1",
       "SELECT orders.amount AS a, orders.amount + 1 AS b FROM orders AS orders WHERE a > 1",
       "SELECT orders.amount AS a, orders.amount + 1 AS b FROM orders AS orders "
       "WHERE orders.a > 1"},
      // BigQuery: no later items, no WHERE; in GROUP BY the alias beats the source column.
      {Dialect::BigQuery,
       "SELECT amount AS order_id, COUNT(*) AS n, n + 1 AS m FROM orders WHERE n > 0 "
       "GROUP BY order_id HAVING n > 1",
       "SELECT orders.amount AS order_id, COUNT(*) AS n, n + 1 AS m FROM orders AS orders "
       "WHERE n > 0 GROUP BY orders.amount HAVING COUNT(*) > 1",
       "SELECT orders.amount AS order_id, COUNT(*) AS n, orders.n + 1 AS m FROM orders AS orders "
       "WHERE orders.n > 0 GROUP BY orders.amount HAVING COUNT(*) > 1"},
      // Elsewhere the source column of that name wins in GROUP BY.
      {Dialect::Snowflake, "SELECT amount AS order_id FROM orders GROUP BY order_id",
       "SELECT ORDERS.AMOUNT AS ORDER_ID FROM ORDERS AS ORDERS GROUP BY ORDERS.ORDER_ID",
       "SELECT ORDERS.AMOUNT AS ORDER_ID FROM ORDERS AS ORDERS GROUP BY ORDERS.AMOUNT"},
      // An item that reads its own alias's name reads a source column, schema or not.
      {Dialect::Snowflake, "SELECT amount + 1 AS amount, amount * 2 AS d FROM orders",
       "SELECT ORDERS.AMOUNT + 1 AS AMOUNT, ORDERS.AMOUNT * 2 AS D FROM ORDERS AS ORDERS", nullptr},
      // PostgreSQL: a whole GROUP BY item only; not inside an expression, not in WHERE.
      {Dialect::Postgres,
       "SELECT customer_id AS c, amount AS a FROM orders WHERE a > 1 GROUP BY c, a + 1",
       "SELECT orders.customer_id AS c, orders.amount AS a FROM orders AS orders WHERE a > 1 "
       "GROUP BY orders.customer_id, a + 1",
       "SELECT orders.customer_id AS c, orders.amount AS a FROM orders AS orders "
       "WHERE orders.a > 1 GROUP BY orders.customer_id, orders.a + 1"},
      // An expanded alias stays the interval's amount: in parentheses before a unit; with no
      // unit only an operand or -operand can be written there, so +amount is not expanded.
      {Dialect::Snowflake,
       "SELECT amount + 1 AS r, INTERVAL r DAY, -amount AS n, INTERVAL n, +amount AS p, "
       "INTERVAL p, :b AS s, INTERVAL s DAY, INTERVAL s FROM orders",
       "SELECT ORDERS.AMOUNT + 1 AS R, INTERVAL (ORDERS.AMOUNT + 1) DAY AS _COL_1, "
       "-ORDERS.AMOUNT AS N, INTERVAL -ORDERS.AMOUNT AS _COL_3, +ORDERS.AMOUNT AS P, "
       "INTERVAL P AS _COL_5, :b AS S, INTERVAL (:b) DAY AS _COL_7, INTERVAL S AS _COL_8 "
       "FROM ORDERS AS ORDERS",
       "SELECT ORDERS.AMOUNT + 1 AS R, INTERVAL (ORDERS.AMOUNT + 1) DAY AS _COL_1, "
       "-ORDERS.AMOUNT AS N, INTERVAL -ORDERS.AMOUNT AS _COL_3, +ORDERS.AMOUNT AS P, "
       "INTERVAL ORDERS.P AS _COL_5, :b AS S, INTERVAL (:b) DAY AS _COL_7, "
       "INTERVAL ORDERS.S AS _COL_8 FROM ORDERS AS ORDERS"},
  };
  for (const Case& c : cases)
    check(c);
}

TEST(NameBinding, AliasInWhereFailsValidationWhereTheWarehouseRejectsIt) {
  const char* sql = "SELECT amount AS a FROM orders WHERE a > 1";
  EXPECT_THROW(qualified(sql, Dialect::Postgres, schema(), QualifyOptions{}), OptimizeError);
  EXPECT_EQ(qualified(sql, Dialect::DuckDB, schema(), QualifyOptions{}),
            R"(SELECT "orders"."amount" AS "a" FROM "orders" AS "orders" )"
            R"(WHERE "orders"."amount" > 1)");
}

TEST(NameBinding, NaturalSemiAndAntiJoins) {
  const Case cases[] = {
      // The shared columns become the join condition and appear once in the star.
      {Dialect::Postgres, "SELECT * FROM orders NATURAL JOIN payments",
       "SELECT COALESCE(orders.order_id, payments.order_id) AS order_id, "
       "orders.customer_id AS customer_id, COALESCE(orders.amount, payments.amount) AS amount, "
       "payments.payment_id AS payment_id FROM orders AS orders JOIN payments AS payments "
       "ON orders.order_id = payments.order_id AND orders.amount = payments.amount",
       // Unknown columns: the join stays as written, and so does the star.
       "SELECT * FROM orders AS orders NATURAL JOIN payments AS payments"},
      // Every source before the join counts, however it was joined; the side words stay.
      {Dialect::Snowflake,
       "SELECT name, amount FROM customers AS c JOIN orders AS o ON c.customer_id = "
       "o.customer_id NATURAL LEFT JOIN payments AS p",
       "SELECT C.NAME AS NAME, COALESCE(O.AMOUNT, P.AMOUNT) AS AMOUNT FROM CUSTOMERS AS C "
       "JOIN ORDERS AS O ON C.CUSTOMER_ID = O.CUSTOMER_ID "
       "LEFT JOIN PAYMENTS AS P ON O.ORDER_ID = P.ORDER_ID AND O.AMOUNT = P.AMOUNT",
       "SELECT NAME AS NAME, AMOUNT AS AMOUNT FROM CUSTOMERS AS C JOIN ORDERS AS O "
       "ON C.CUSTOMER_ID = O.CUSTOMER_ID NATURAL LEFT JOIN PAYMENTS AS P"},
      // A SEMI or ANTI joined source filters rows: no columns in the star, and it never
      // makes a name ambiguous.
      {Dialect::DuckDB,
       "SELECT *, customer_id FROM orders SEMI JOIN customers ON orders.customer_id = "
       "customers.customer_id",
       "SELECT orders.order_id AS order_id, orders.customer_id AS customer_id, "
       "orders.amount AS amount, orders.customer_id AS customer_id_1 FROM orders AS orders "
       "SEMI JOIN customers AS customers ON orders.customer_id = customers.customer_id",
       "SELECT *, customer_id AS customer_id FROM orders AS orders SEMI JOIN customers AS "
       "customers ON orders.customer_id = customers.customer_id"},
      {Dialect::Databricks,
       "SELECT * FROM orders AS o LEFT ANTI JOIN payments AS p ON o.order_id = p.order_id",
       "SELECT o.order_id AS order_id, o.customer_id AS customer_id, o.amount AS amount "
       "FROM orders AS o LEFT ANTI JOIN payments AS p ON o.order_id = p.order_id",
       "SELECT * FROM orders AS o LEFT ANTI JOIN payments AS p ON o.order_id = p.order_id"},
  };
  for (const Case& c : cases)
    check(c);
}

TEST(NameBinding, StructFieldsAndWholeRows) {
  const Case cases[] = {
      // A dotted name whose first part is a column reads fields of that column.
      {Dialect::BigQuery, "SELECT payload.a, payload.b.c, e.payload.b.c AS c2 FROM events AS e",
       "SELECT e.payload.a AS a, e.payload.b.c AS c, e.payload.b.c AS c2 FROM events AS e",
       nullptr},
      {Dialect::Databricks, "SELECT payload.b.c FROM events AS e JOIN orders AS o ON TRUE",
       "SELECT e.payload.b.c AS c FROM events AS e JOIN orders AS o ON TRUE",
       // Two sources of unknown columns: nothing tells which holds payload.
       "SELECT payload.b.c AS c FROM events AS e JOIN orders AS o ON TRUE"},
      {Dialect::DuckDB, "SELECT payload.a FROM (SELECT * FROM events) AS s",
       "SELECT s.payload.a AS a FROM (SELECT events.id AS id, events.payload AS payload, "
       "events.items AS items FROM events AS events) AS s",
       "SELECT s.payload.a AS a FROM (SELECT * FROM events AS events) AS s"},
      // Snowflake reads fields with a colon; a dot names a source, so nothing is rebound.
      {Dialect::Snowflake, "SELECT payload.a FROM events",
       "SELECT PAYLOAD.A AS A FROM EVENTS AS EVENTS", nullptr},
      // A source's name used as a value is its whole row.
      {Dialect::BigQuery, "SELECT TO_JSON_STRING(e) AS j, e FROM events AS e",
       "SELECT TO_JSON_STRING(e) AS j, e AS e FROM events AS e", nullptr},
      {Dialect::Postgres, "SELECT o FROM orders AS o", "SELECT o AS o FROM orders AS o", nullptr},
  };
  for (const Case& c : cases)
    check(c);
}

TEST(NameBinding, ColumnListsUnnestAndValues) {
  const Case cases[] = {
      // An alias column list renames a derived table's columns, star or not.
      {Dialect::Postgres, "SELECT * FROM (SELECT * FROM customers) AS s(a, b)",
       "SELECT s.a AS a, s.b AS b FROM (SELECT customers.customer_id AS a, customers.name AS b "
       "FROM customers AS customers) AS s",
       "SELECT s.a AS a, s.b AS b FROM (SELECT * FROM customers AS customers) AS s(a, b)"},
      {Dialect::DuckDB, "SELECT n, order_id FROM orders, range(3) AS r(n)",
       "SELECT r.n AS n, orders.order_id AS order_id FROM orders AS orders, range(3) AS r(n)",
       nullptr},
      // UNNEST of an array of structs exposes the fields, read through the alias.
      {Dialect::BigQuery, "SELECT * FROM events, UNNEST(items) AS it WITH OFFSET AS pos",
       "SELECT events.id AS id, events.payload AS payload, events.items AS items, "
       "it.sku AS sku, it.qty AS qty, pos AS pos FROM events AS events, "
       "UNNEST(events.items) AS it WITH OFFSET AS pos",
       "SELECT * FROM events AS events, UNNEST(events.items) AS it WITH OFFSET AS pos"},
      {Dialect::BigQuery, "SELECT x, s FROM UNNEST([STRUCT(1 AS x, 2 AS y)]) AS s",
       "SELECT s.x AS x, s AS s FROM UNNEST([STRUCT(1 AS x, 2 AS y)]) AS s", nullptr},
      // Without an alias the fields are still columns: a generated alias binds them.
      {Dialect::BigQuery, "SELECT id, sku FROM events, UNNEST(items)",
       "SELECT events.id AS id, _q_0.sku AS sku FROM events AS events, UNNEST(events.items) "
       "AS _q_0",
       "SELECT id AS id, sku AS sku FROM events AS events, UNNEST(items)"},
      {Dialect::BigQuery, "SELECT y FROM UNNEST([STRUCT(1 AS x, 2 AS y)])",
       "SELECT _q_0.y AS y FROM UNNEST([STRUCT(1 AS x, 2 AS y)]) AS _q_0", nullptr},
      // VALUES columns are named as each warehouse names them.
      {Dialect::Postgres, "SELECT * FROM (VALUES (1, 2)) AS v",
       "SELECT v.column1 AS column1, v.column2 AS column2 FROM (VALUES (1, 2)) AS v", nullptr},
      {Dialect::Snowflake, "SELECT * FROM (VALUES (1, 2)) AS v",
       "SELECT V.COLUMN1 AS COLUMN1, V.COLUMN2 AS COLUMN2 FROM (VALUES (1, 2)) AS V", nullptr},
      {Dialect::DuckDB, "SELECT * FROM (VALUES (1, 2)) AS v",
       "SELECT v.col0 AS col0, v.col1 AS col1 FROM (VALUES (1, 2)) AS v", nullptr},
      {Dialect::Databricks, "SELECT * FROM VALUES (1, 2) AS v",
       "SELECT v.col1 AS col1, v.col2 AS col2 FROM VALUES (1, 2) AS v", nullptr},
  };
  for (const Case& c : cases)
    check(c);
}

// Catalog type texts are read, never run: anything but a struct type gives no fields.
TEST(NameBinding, StructFieldsOfTypeTexts) {
  using Fields = std::optional<std::vector<std::string>>;
  const std::pair<const char*, Fields> cases[] = {
      {"ARRAY<STRUCT<sku STRING, qty INT64>>", Fields({"sku", "qty"})},
      {"STRUCT<A INT64, `b c` STRUCT<d STRING>>", Fields({"a", "b c"})},
      {"ARRAY<INT64>", std::nullopt},
      {"INT64) FROM t; DROP TABLE t; --", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [type, fields] : cases)
    EXPECT_EQ(struct_type_fields(type, Dialect::BigQuery), fields) << type;
}

TEST(NameBinding, SetOperationsByName) {
  const Case cases[] = {
      // DuckDB's BY NAME outputs every name, the left's first.
      {Dialect::DuckDB,
       "SELECT * FROM (SELECT order_id, amount FROM orders UNION ALL BY NAME "
       "SELECT name, customer_id AS order_id FROM customers) AS u",
       "SELECT u.order_id AS order_id, u.amount AS amount, u.name AS name FROM (SELECT "
       "orders.order_id AS order_id, orders.amount AS amount FROM orders AS orders UNION ALL "
       "BY NAME SELECT customers.name AS name, customers.customer_id AS order_id FROM customers "
       "AS customers) AS u",
       nullptr},
      // A star over a CTE that lists its names reads those, in list order.
      {Dialect::BigQuery,
       "WITH u AS (SELECT order_id, amount FROM orders FULL UNION ALL BY NAME ON (amount, "
       "customer_id) SELECT customer_id FROM customers) SELECT * FROM u",
       "WITH u AS (SELECT orders.order_id AS order_id, orders.amount AS amount FROM orders AS "
       "orders FULL UNION ALL BY NAME ON (amount, customer_id) SELECT customers.customer_id AS "
       "customer_id FROM customers AS customers) SELECT u.amount AS amount, u.customer_id AS "
       "customer_id FROM u AS u",
       nullptr},
      // Branches of stars: the list names the outputs even where the tables are unknown.
      {Dialect::BigQuery,
       "SELECT * FROM (SELECT * FROM orders LEFT UNION ALL CORRESPONDING BY (order_id) "
       "SELECT * FROM payments) AS x",
       "SELECT x.order_id AS order_id FROM (SELECT orders.order_id AS order_id, "
       "orders.customer_id AS customer_id, orders.amount AS amount FROM orders AS orders LEFT "
       "UNION ALL CORRESPONDING BY (order_id) SELECT payments.payment_id AS payment_id, "
       "payments.order_id AS order_id, payments.amount AS amount FROM payments AS payments) AS x",
       "SELECT x.order_id AS order_id FROM (SELECT * FROM orders AS orders LEFT UNION ALL "
       "CORRESPONDING BY (order_id) SELECT * FROM payments AS payments) AS x"},
      // STRICT matches names, not positions: the outer query sees the left's order.
      {Dialect::BigQuery,
       "SELECT * FROM (SELECT order_id, amount FROM orders UNION ALL STRICT CORRESPONDING "
       "SELECT amount, order_id FROM payments)",
       "SELECT _q_0.order_id AS order_id, _q_0.amount AS amount FROM (SELECT orders.order_id AS "
       "order_id, orders.amount AS amount FROM orders AS orders UNION ALL STRICT CORRESPONDING "
       "SELECT payments.amount AS amount, payments.order_id AS order_id FROM payments AS "
       "payments) AS _q_0",
       nullptr},
      // A CTE's column list renames the matched outputs; renaming each branch by position
      // would pair order_id with amount.
      {Dialect::DuckDB,
       "WITH c (x, y) AS (SELECT order_id, amount FROM orders UNION ALL BY NAME "
       "SELECT amount, order_id FROM payments) SELECT * FROM c",
       "WITH c(x, y) AS (SELECT orders.order_id AS order_id, orders.amount AS amount FROM "
       "orders AS orders UNION ALL BY NAME SELECT payments.amount AS amount, payments.order_id "
       "AS order_id FROM payments AS payments) SELECT c.x AS x, c.y AS y FROM c AS c",
       nullptr},
  };
  for (const Case& c : cases)
    check(c);

  // The side word and CORRESPONDING (flag ALT) decide which names a branch pair keeps.
  struct Form {
    const char* side;
    bool corresponding;
    std::vector<std::string> names;
  };
  const Form forms[] = {
      {"", false, {"a", "b", "c"}},     {"", true, {"b"}},
      {"INNER", false, {"b"}},          {"LEFT", true, {"a", "b"}},
      {"FULL", false, {"a", "b", "c"}}, {"FULL OUTER", true, {"a", "b", "c"}},
  };
  for (const Form& f : forms) {
    auto tree =
        parse_one("SELECT a, b FROM x UNION ALL BY NAME SELECT c, b FROM y", Dialect::DuckDB);
    Node* op = tree->root();
    op->text = f.side;
    if (f.corresponding)
      op->flags |= flag::ALT;
    ScopeTree scopes = build_scope(op);
    EXPECT_EQ(scopes.root()->output_names(), f.names) << f.side << " " << f.corresponding;
  }
  // BigQuery's written forms: a name list gives its names in list order, whatever the side and
  // even over stars; STRICT and plain BY NAME keep every name; OUTER alone is FULL.
  const std::pair<const char*, std::vector<std::string>> written[] = {
      {"SELECT a, b FROM x UNION ALL STRICT CORRESPONDING SELECT b, a FROM y", {"a", "b"}},
      {"SELECT a, b FROM x OUTER UNION ALL BY NAME SELECT c, b FROM y", {"a", "b", "c"}},
      {"SELECT a, b FROM x FULL UNION ALL BY NAME ON (c, a) SELECT c, b FROM y", {"c", "a"}},
      {"SELECT a, b FROM x LEFT OUTER UNION ALL CORRESPONDING BY (b) SELECT c, b FROM y", {"b"}},
      {"SELECT * FROM x INNER EXCEPT DISTINCT BY NAME ON (b) SELECT * FROM y", {"b"}},
      {"SELECT a FROM x UNION ALL STRICT CORRESPONDING BY (a) SELECT a FROM y "
       "FULL UNION ALL BY NAME SELECT c FROM z",
       {"a", "c"}},
      {"SELECT a FROM x UNION ALL BY NAME ON (a) SELECT a FROM y UNION ALL SELECT p FROM z", {"a"}},
  };
  for (const auto& [sql, names] : written) {
    auto tree = parse_one(sql, Dialect::BigQuery);
    ScopeTree scopes = build_scope(tree->root());
    EXPECT_EQ(scopes.root()->output_names(), names) << sql;
  }
  // A chain combines from the left: (a, b) BY NAME (c, b) then positionally with (p, q, r).
  auto chain = parse_one("SELECT a, b FROM x UNION BY NAME SELECT c, b FROM y "
                         "UNION ALL SELECT p, q, r FROM z",
                         Dialect::DuckDB);
  ScopeTree chain_scopes = build_scope(chain->root());
  EXPECT_EQ(chain_scopes.root()->output_names(), (std::vector<std::string>{"a", "b", "c"}));
}

// The lineage reads the scopes after qualification: what is bound must not be listed as
// unqualified or external.
TEST(NameBinding, ScopesListNothingLeftUnbound) {
  const std::pair<Dialect, const char*> cases[] = {
      {Dialect::BigQuery, "SELECT payload.b.c, TO_JSON_STRING(e) AS j FROM events AS e"},
      {Dialect::BigQuery, "SELECT sku, pos FROM events, UNNEST(items) AS it WITH OFFSET AS pos"},
      {Dialect::Postgres, "SELECT order_id FROM orders NATURAL JOIN payments"},
      {Dialect::DuckDB, "SELECT customer_id FROM orders ANTI JOIN customers USING (customer_id)"},
      {Dialect::DuckDB, "SELECT * FROM (SELECT 1 AS a) AS x, (SELECT a + 1 AS b FROM events) AS y"},
      {Dialect::BigQuery, "SELECT order_id FROM (SELECT * FROM orders FULL UNION ALL BY NAME ON "
                          "(order_id) SELECT * FROM payments) AS x"},
  };
  for (const auto& [dialect, sql] : cases) {
    auto tree = parse_one(sql, dialect);
    Node* root = qualify_query(tree->root(), dialect, schema(), lineage_options());
    ScopeTree scopes = build_scope(root);
    for (Scope* s : scopes.scopes()) {
      EXPECT_TRUE(s->unqualified_columns().empty()) << sql;
      if (!s->sees_enclosing()) {
        EXPECT_TRUE(s->external_columns().empty()) << sql;
      }
    }
  }
}

} // namespace
} // namespace vellumark::sql
