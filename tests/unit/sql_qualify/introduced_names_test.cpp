// Names that a construct introduces (comprehension variables, typed alias columns, ROWS FROM
// columns, PartiQL indexes, USING KEY) bind as the warehouse defines them, in both lineage runs;
// constructs whose columns the data decides (a PIVOT without IN list, COLUMNS) keep their form.
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace vellumark::sql {
namespace {

using testing::qualified;
using testing::shop_schema;

struct Case {
  Dialect dialect;
  const char* sql;
  const char* with_schema; // against the shop schema
  const char* without;     // schema-free run: unknown columns inferred
};

const Case CASES[] = {
    // The variables stand for the list's elements; the list and the condition read columns.
    {Dialect::DuckDB, "SELECT [x * 2 FOR x IN l IF x > amount] AS d FROM orders",
     "SELECT [x * 2 FOR x IN l IF x > orders.amount] AS d FROM orders AS orders",
     "SELECT [x * 2 FOR x IN orders.l IF x > orders.amount] AS d FROM orders AS orders"},
    {Dialect::DuckDB, "SELECT [x + i FOR x, i IN [amount]] AS d FROM orders",
     "SELECT [x + i FOR x, i IN [orders.amount]] AS d FROM orders AS orders",
     "SELECT [x + i FOR x, i IN [orders.amount]] AS d FROM orders AS orders"},
    // Typed alias columns and ROWS FROM name the function's columns.
    {Dialect::Postgres, "SELECT r.a, b FROM orders, json_to_record(order_id) AS r(a INT, b TEXT)",
     "SELECT r.a AS a, r.b AS b FROM orders AS orders, json_to_record(orders.order_id) AS "
     "r(a INT, b TEXT)",
     "SELECT r.a AS a, r.b AS b FROM orders AS orders, json_to_record(orders.order_id) AS "
     "r(a INT, b TEXT)"},
    {Dialect::Postgres,
     "SELECT * FROM json_to_record('{}') AS r(a INT, b TIMESTAMP(3) WITH TIME ZONE)",
     "SELECT r.a AS a, r.b AS b FROM json_to_record('{}') AS r(a INT, b TIMESTAMP(3) WITH TIME "
     "ZONE)",
     "SELECT r.a AS a, r.b AS b FROM json_to_record('{}') AS r(a INT, b TIMESTAMP(3) WITH TIME "
     "ZONE)"},
    {Dialect::Postgres,
     "SELECT n, o FROM ROWS FROM (generate_series(1, 3), unnest(ARRAY['a'])) WITH ORDINALITY AS "
     "t(n, s, o)",
     "SELECT t.n AS n, t.o AS o FROM ROWS FROM(generate_series(1, 3), unnest(ARRAY['a'])) WITH "
     "ORDINALITY AS t(n, s, o)",
     "SELECT t.n AS n, t.o AS o FROM ROWS FROM(generate_series(1, 3), unnest(ARRAY['a'])) WITH "
     "ORDINALITY AS t(n, s, o)"},
    // The index of a PartiQL source is a value of its own, not a column of any source.
    {Dialect::Redshift, "SELECT o.order_id, oi FROM customers AS c, c.orders AS o AT oi",
     "SELECT o.order_id AS order_id, oi AS oi FROM customers AS c, c.orders AS o AT oi",
     "SELECT o.order_id AS order_id, oi AS oi FROM customers AS c, c.orders AS o AT oi"},
    // USING KEY names the recursive CTE's columns, which move into its query.
    {Dialect::DuckDB,
     "WITH RECURSIVE r(a, b) USING KEY (a) AS (SELECT 1, 2 UNION SELECT a + 1, b FROM r) "
     "SELECT a FROM r",
     "WITH RECURSIVE r USING KEY (a) AS (SELECT 1 AS a, 2 AS b UNION SELECT r.a + 1 AS a, r.b "
     "AS b FROM r AS r) SELECT r.a AS a FROM r AS r",
     "WITH RECURSIVE r USING KEY (a) AS (SELECT 1 AS a, 2 AS b UNION SELECT r.a + 1 AS a, r.b "
     "AS b FROM r AS r) SELECT r.a AS a FROM r AS r"},
    // COLUMNS as an item selects the source columns that it matches, once they are known: a
    // pattern matches anywhere in a name, a list by name in any case, in source order.
    {Dialect::DuckDB, "SELECT COLUMNS('amount|order_id'), coalesce(*COLUMNS(*)) AS c FROM orders",
     "SELECT orders.order_id AS order_id, orders.amount AS amount, coalesce(orders.order_id, "
     "orders.customer_id, orders.amount) AS c FROM orders AS orders",
     "SELECT COLUMNS('amount|order_id') AS _col_0, coalesce(*COLUMNS(*)) AS c FROM orders AS "
     "orders"},
    {Dialect::DuckDB,
     "SELECT COLUMNS(['NAME', 'order_id']), COLUMNS('zzz'), COLUMNS(c -> c LIKE 'a%') FROM "
     "orders AS o JOIN customers AS c ON o.customer_id = c.customer_id",
     "SELECT o.order_id AS order_id, c.name AS name, COLUMNS('zzz') AS _col_2, "
     "COLUMNS(c -> c LIKE 'a%') AS _col_3 FROM orders AS o JOIN customers AS c ON "
     "o.customer_id = c.customer_id",
     "SELECT COLUMNS(['NAME', 'order_id']) AS _col_0, COLUMNS('zzz') AS _col_1, "
     "COLUMNS(c -> c LIKE 'a%') AS _col_2 FROM orders AS o JOIN customers AS c ON "
     "o.customer_id = c.customer_id"},
    // The data decides the pivoted columns: the star stays; the implicit row keys are written
    // out once the source's columns are known.
    {Dialect::DuckDB, "PIVOT orders ON customer_id USING sum(amount) GROUP BY order_id",
     "PIVOT orders AS orders ON customer_id USING sum(amount) GROUP BY order_id",
     "PIVOT orders AS orders ON customer_id USING sum(amount) GROUP BY order_id"},
    {Dialect::DuckDB, "WITH p AS (PIVOT orders ON customer_id USING sum(amount)) SELECT * FROM p",
     "WITH p AS (PIVOT orders AS orders ON customer_id USING sum(amount) GROUP BY order_id) "
     "SELECT * FROM p AS p",
     "WITH p AS (PIVOT orders AS orders ON customer_id USING sum(amount)) SELECT * FROM p AS p"},
    {Dialect::DuckDB,
     "SELECT order_id FROM orders WHERE amount > 1 USING SAMPLE 10% (BERNOULLI, 42)",
     "SELECT orders.order_id AS order_id FROM orders AS orders WHERE orders.amount > 1 USING "
     "SAMPLE 10% (BERNOULLI, 42)",
     "SELECT orders.order_id AS order_id FROM orders AS orders WHERE orders.amount > 1 USING "
     "SAMPLE 10% (BERNOULLI, 42)"},
    {Dialect::Databricks, "SELECT 1L + amount, exists(tags, x -> x = order_id) FROM orders",
     "SELECT 1L + orders.amount AS _col_0, exists(tags, x -> x = orders.order_id) AS _col_1 "
     "FROM orders AS orders",
     "SELECT 1L + orders.amount AS _col_0, exists(orders.tags, x -> x = orders.order_id) AS "
     "_col_1 FROM orders AS orders"},
};

TEST(IntroducedNames, BindAsTheWarehouseDefinesThem) {
  for (const Case& c : CASES) {
    EXPECT_EQ(qualified(c.sql, c.dialect, shop_schema()), c.with_schema)
        << dialect_name(c.dialect) << ": " << c.sql;
    EXPECT_EQ(qualified(c.sql, c.dialect, {}), c.without)
        << dialect_name(c.dialect) << " without schema: " << c.sql;
  }
}

} // namespace
} // namespace vellumark::sql
