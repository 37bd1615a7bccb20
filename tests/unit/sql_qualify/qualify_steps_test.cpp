/*
 * Exercises each qualification step and compares the SQL generated afterwards with an exact
 * expected string. The table steps qualify_tables and isolate_table_selects are called directly on
 * a parsed tree, in that order. The other steps run through the qualified() helper, using the shop
 * schema or a mapping local to the test and the lineage options unless a test changes them. The
 * expectations fix dialect rules: how names are cased, which clauses can read select aliases, what
 * star modifiers and pivots produce, and which enclosing sources a subquery can see. Invalid input
 * has to surface as OptimizeError.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "sql/qualify/isolate_table_selects.hpp"
#include "sql/qualify/qualify_tables.hpp"
#include "sql/qualify/validate_columns.hpp"
#include "sql/scope/scope.hpp"
#include "sql/syntax/errors.hpp"

namespace vellumark::sql {
namespace {

using testing::lineage_options;
using testing::qualified;
using testing::shop_schema;

// One input statement and the exact text expected back, for tests that use a single dialect.
struct Case {
  const char* sql;
  const char* expected;
};

TEST(QualifyTables, AliasesDefaultsAndGeneratedNames) {
  // With "d" as the default database, unqualified tables get it as a prefix, already qualified
  // tables keep their own parts, and every source gets an alias.
  const Case cases[] = {
      {"SELECT 1 FROM t", "SELECT 1 FROM d.t AS t"},
      {"SELECT 1 FROM s.t JOIN c.s.u AS x ON TRUE",
       "SELECT 1 FROM s.t AS t JOIN c.s.u AS x ON TRUE"},
      // A CTE reference gets an alias but no schema.
      {"WITH q AS (SELECT 1) SELECT 1 FROM q", "WITH q AS (SELECT 1) SELECT 1 FROM q AS q"},
      {"SELECT 1 FROM (SELECT 1) JOIN (SELECT 2) ON TRUE, (VALUES (1)) ",
       "SELECT 1 FROM (SELECT 1) AS _q_0 JOIN (SELECT 2) AS _q_1 ON TRUE, (VALUES (1)) AS _q_2"},
      // Generated names avoid names in use.
      {"SELECT 1 FROM _q_0, (SELECT 1)", "SELECT 1 FROM d._q_0 AS _q_0, (SELECT 1) AS _q_1"},
  };
  // Each case parses afresh, because qualify_tables changes the tree in place.
  for (const Case& c : cases) {
    auto tree = parse_one(c.sql, Dialect::Postgres);
    qualify_tables(tree->root(), std::string("d"));
    EXPECT_EQ(generate(*tree, false), c.expected) << c.sql;
  }
  auto tree = parse_one("SELECT 1 FROM t", Dialect::Postgres);
  // A third argument adds a default catalog in front of the database, giving three parts.
  qualify_tables(tree->root(), std::string("d"), std::string("cat"));
  EXPECT_EQ(generate(*tree, false), "SELECT 1 FROM cat.d.t AS t");
}

TEST(IsolateTableSelects, KnownTablesOfMultiSourceQueries) {
  // isolate_table_selects needs column lists, so it gets a Postgres Schema built from the shop
  // mapping.
  Schema schema(shop_schema(), Dialect::Postgres);
  const Case cases[] = {
      {"SELECT 1 FROM orders JOIN unknown ON TRUE",
       "SELECT 1 FROM (SELECT * FROM orders AS orders) AS orders JOIN unknown AS unknown ON TRUE"},
      {"SELECT 1 FROM orders", "SELECT 1 FROM orders AS orders"},
  };
  for (const Case& c : cases) {
    auto tree = parse_one(c.sql, Dialect::Postgres);
    // qualify_tables runs first, so the sources already carry the aliases seen in the expected
    // text.
    qualify_tables(tree->root());
    // Only tables the schema knows get wrapped, and only when the query has more than one source:
    // orders is wrapped next to unknown but stays bare on its own.
    isolate_table_selects(tree->root(), schema);
    EXPECT_EQ(generate(*tree, false), c.expected) << c.sql;
  }
  // Through the full pipeline, each isolated wrapper's star expands into the table's listed
  // columns, and USING becomes an ON equality of the two sides.
  QualifyOptions o = lineage_options();
  o.isolate_tables = true;
  EXPECT_EQ(qualified("SELECT amount FROM orders JOIN customers USING (customer_id)",
                      Dialect::Postgres, shop_schema(), o),
            "SELECT orders.amount AS amount FROM (SELECT orders.order_id AS order_id, "
            "orders.customer_id AS customer_id, orders.amount AS amount FROM orders AS orders) "
            "AS orders JOIN (SELECT customers.customer_id AS customer_id, customers.name AS name "
            "FROM customers AS customers) AS customers ON orders.customer_id = "
            "customers.customer_id");
}

// Checks which clauses may use a select alias in each dialect. A use of the alias is replaced by a
// copy of its expression.
TEST(ExpandAliasRefs, ClausesAndLaterItemsPerDialect) {
  // Test case that also carries the dialect, because the alias rules differ between dialects.
  struct DCase {
    Dialect dialect;
    const char* sql;
    const char* expected;
  };
  // In the DuckDB chained case, b copies a's expression in parentheses and c copies both, so later
  // aliases expand through earlier ones.
  const DCase cases[] = {
      {Dialect::Snowflake, "SELECT amount * 2 AS dbl FROM orders WHERE dbl > 1 QUALIFY dbl > 2",
       "SELECT ORDERS.AMOUNT * 2 AS DBL FROM ORDERS AS ORDERS WHERE ORDERS.AMOUNT * 2 > 1 "
       "QUALIFY ORDERS.AMOUNT * 2 > 2"},
      {Dialect::DuckDB,
       "SELECT customer_id AS c, SUM(amount) AS s FROM orders GROUP BY c HAVING s > 1",
       "SELECT orders.customer_id AS c, SUM(orders.amount) AS s FROM orders AS orders "
       "GROUP BY orders.customer_id HAVING SUM(orders.amount) > 1"},
      // PostgreSQL reads an output name only as a whole GROUP BY item.
      {Dialect::Postgres,
       "SELECT customer_id AS c, SUM(amount) AS s FROM orders GROUP BY c HAVING s > 1",
       "SELECT orders.customer_id AS c, SUM(orders.amount) AS s FROM orders AS orders "
       "GROUP BY orders.customer_id HAVING s > 1"},
      // A name a source lists is the source's column, not the alias.
      {Dialect::Postgres, "SELECT order_id AS amount FROM orders WHERE amount > 1",
       "SELECT orders.order_id AS amount FROM orders AS orders WHERE orders.amount > 1"},
      // Later select items: where the dialect reads earlier aliases...
      {Dialect::Snowflake, "SELECT amount AS a, a + 1 AS b FROM orders",
       "SELECT ORDERS.AMOUNT AS A, ORDERS.AMOUNT + 1 AS B FROM ORDERS AS ORDERS"},
      {Dialect::DuckDB, "SELECT amount + 1 AS a, a * 2 AS b, b - a AS c FROM orders",
       "SELECT orders.amount + 1 AS a, (orders.amount + 1) * 2 AS b, "
       "(orders.amount + 1) * 2 - (orders.amount + 1) AS c FROM orders AS orders"},
      {Dialect::Databricks, "SELECT amount AS a, a AS b FROM orders",
       "SELECT orders.amount AS a, orders.amount AS b FROM orders AS orders"},
      {Dialect::Redshift, "SELECT amount AS a, a AS b FROM orders",
       "SELECT orders.amount AS a, orders.amount AS b FROM orders AS orders"},
      // ... and where it does not.
      {Dialect::BigQuery, "SELECT amount AS a, a AS b FROM orders",
       "SELECT orders.amount AS a, a AS b FROM orders AS orders"},
      {Dialect::Postgres, "SELECT amount AS a, a AS b FROM orders",
       "SELECT orders.amount AS a, a AS b FROM orders AS orders"},
      // Without a schema the aliases are expanded before the columns are qualified.
      {Dialect::DuckDB, "SELECT x + 1 AS y FROM t WHERE y > 0",
       "SELECT t.x + 1 AS y FROM t AS t WHERE t.x + 1 > 0"},
      // Where WHERE sees no aliases, the name is the source's column.
      {Dialect::Postgres, "SELECT x + 1 AS y FROM t WHERE y > 0",
       "SELECT t.x + 1 AS y FROM t AS t WHERE t.y > 0"},
  };
  // Only the schemaless cases read a table named t, so a space-delimited " t " in the SQL picks an
  // empty SchemaArg, and every other case uses the shop schema.
  for (const DCase& c : cases) {
    SchemaArg schema = std::string_view(c.sql).find(" t ") == std::string_view::npos
                           ? SchemaArg(shop_schema())
                           : SchemaArg();
    EXPECT_EQ(qualified(c.sql, c.dialect, schema), c.expected) << c.sql;
  }
  // With expand_alias_refs off, the Snowflake WHERE keeps the alias A instead of the expression it
  // stands for.
  QualifyOptions off = lineage_options();
  off.expand_alias_refs = false;
  EXPECT_EQ(qualified("SELECT amount AS a FROM orders WHERE a > 1", Dialect::Snowflake,
                      shop_schema(), off),
            "SELECT ORDERS.AMOUNT AS A FROM ORDERS AS ORDERS WHERE A > 1");
}

// Stars expand into one aliased item per source column, in source order, after EXCEPT/EXCLUDE,
// REPLACE and RENAME are applied.
TEST(ExpandStars, ModifiersSourcesAndUnknownColumns) {
  // Test case with its dialect, since EXCEPT, EXCLUDE, REPLACE and RENAME each belong to
  // particular dialects.
  struct DCase {
    Dialect dialect;
    const char* sql;
    const char* expected;
  };
  const DCase cases[] = {
      {Dialect::Postgres, "SELECT * FROM customers AS c JOIN orders AS o ON TRUE",
       "SELECT c.customer_id AS customer_id, c.name AS name, o.order_id AS order_id, "
       "o.customer_id AS customer_id, o.amount AS amount FROM customers AS c JOIN orders AS o "
       "ON TRUE"},
      {Dialect::Postgres, "SELECT o.*, c.name FROM orders AS o JOIN customers AS c ON TRUE",
       "SELECT o.order_id AS order_id, o.customer_id AS customer_id, o.amount AS amount, "
       "c.name AS name FROM orders AS o JOIN customers AS c ON TRUE"},
      {Dialect::BigQuery, "SELECT * EXCEPT (amount, customer_id) FROM orders",
       "SELECT orders.order_id AS order_id FROM orders AS orders"},
      {Dialect::Snowflake, "SELECT * EXCLUDE (AMOUNT) FROM ORDERS",
       "SELECT ORDERS.ORDER_ID AS ORDER_ID, ORDERS.CUSTOMER_ID AS CUSTOMER_ID FROM ORDERS AS "
       "ORDERS"},
      {Dialect::DuckDB, "SELECT o.* EXCLUDE (amount) FROM orders AS o",
       "SELECT o.order_id AS order_id, o.customer_id AS customer_id FROM orders AS o"},
      {Dialect::BigQuery, "SELECT * REPLACE (amount * 100 AS amount) FROM orders",
       "SELECT orders.order_id AS order_id, orders.customer_id AS customer_id, "
       "orders.amount * 100 AS amount FROM orders AS orders"},
      {Dialect::Snowflake, "SELECT * RENAME (AMOUNT AS TOTAL) FROM ORDERS",
       "SELECT ORDERS.ORDER_ID AS ORDER_ID, ORDERS.CUSTOMER_ID AS CUSTOMER_ID, "
       "ORDERS.AMOUNT AS TOTAL FROM ORDERS AS ORDERS"},
      // A star that would stand for no column stays.
      {Dialect::DuckDB, "SELECT * EXCLUDE (order_id, customer_id, amount) FROM orders",
       "SELECT * EXCLUDE (order_id, customer_id, amount) FROM orders AS orders"},
      // A source whose columns are unknown keeps the star whole; a qualified star of a known
      // source still expands.
      {Dialect::Postgres, "SELECT * FROM orders JOIN unknown ON TRUE",
       "SELECT * FROM orders AS orders JOIN unknown AS unknown ON TRUE"},
      {Dialect::Postgres, "SELECT unknown.*, orders.* FROM orders JOIN unknown ON TRUE",
       "SELECT unknown.*, orders.order_id AS order_id, orders.customer_id AS customer_id, "
       "orders.amount AS amount FROM orders AS orders JOIN unknown AS unknown ON TRUE"},
      // Through CTEs and derived tables, inner levels first.
      {Dialect::Postgres,
       "WITH x AS (SELECT * FROM customers) SELECT * FROM (SELECT * FROM x) AS y",
       "WITH x AS (SELECT customers.customer_id AS customer_id, customers.name AS name FROM "
       "customers AS customers) SELECT y.customer_id AS customer_id, y.name AS name FROM "
       "(SELECT x.customer_id AS customer_id, x.name AS name FROM x AS x) AS y"},
  };
  // All cases use the shop schema, so orders expands to order_id, customer_id and amount in that
  // order.
  for (const DCase& c : cases)
    EXPECT_EQ(qualified(c.sql, c.dialect, shop_schema()), c.expected) << c.sql;

  // Pseudocolumns a schema lists are not part of a star.
  SchemaMapping with_pseudo = {{"EVENTS", {{"ID", "INT"}, {"METADATA$FILENAME", "TEXT"}}}};
  EXPECT_EQ(qualified("SELECT * FROM EVENTS", Dialect::Snowflake, with_pseudo),
            "SELECT EVENTS.ID AS ID FROM EVENTS AS EVENTS");
  // BigQuery's _PARTITIONTIME is likewise listed but not expanded.
  SchemaMapping bq_pseudo = {{"events", {{"id", "INT"}, {"_PARTITIONTIME", "TIMESTAMP"}}}};
  EXPECT_EQ(qualified("SELECT * FROM events", Dialect::BigQuery, bq_pseudo),
            "SELECT events.id AS id FROM events AS events");
}

TEST(ExpandStars, PivotAndUnpivotOutputsPerDialect) {
  // Four columns, so the expected outputs show which columns a pivot consumes and which pass
  // through; for example, SUM(amount) FOR quarter leaves region and n.
  SchemaMapping sales = {
      {"sales", {{"region", "TEXT"}, {"quarter", "TEXT"}, {"amount", "INT"}, {"n", "INT"}}}};
  // Test case with its dialect, since each dialect names pivot outputs in its own way.
  struct DCase {
    Dialect dialect;
    const char* sql;
    const char* expected;
  };
  const DCase cases[] = {
      // Snowflake names a string value with its quotes and appends the aggregate's alias; a
      // value's own alias replaces it.
      {Dialect::Snowflake,
       "SELECT * FROM sales PIVOT(SUM(amount) AS t FOR quarter IN ('q1', 'q2' AS second)) AS p",
       R"(SELECT P.REGION AS REGION, P.N AS N, P."'q1'_T" AS "'q1'_T", P.SECOND_T AS SECOND_T )"
       "FROM SALES PIVOT(SUM(AMOUNT) AS T FOR QUARTER IN ('q1', 'q2' AS SECOND)) AS P"},
      // BigQuery puts the alias first and writes numbers as _1, _minus_2.
      {Dialect::BigQuery,
       "SELECT * FROM sales PIVOT(SUM(amount) AS s, COUNT(n) AS c FOR quarter IN ('Q1')) AS p",
       "SELECT p.region AS region, p.s_q1 AS s_q1, p.c_q1 AS c_q1 FROM sales "
       "PIVOT(SUM(amount) AS s, COUNT(n) AS c FOR quarter IN ('Q1')) AS p"},
      {Dialect::BigQuery, "SELECT * FROM sales PIVOT(SUM(amount) FOR n IN (1, -2)) AS p",
       "SELECT p.region AS region, p.quarter AS quarter, p._1 AS _1, p._minus_2 AS _minus_2 "
       "FROM sales PIVOT(SUM(amount) FOR n IN (1, -2)) AS p"},
      // Databricks names a single aggregate's columns by the value alone.
      {Dialect::Databricks, "SELECT * FROM sales PIVOT(SUM(amount) AS s FOR quarter IN ('q1'))",
       "SELECT sales.region AS region, sales.n AS n, sales.q1 AS q1 FROM sales "
       "PIVOT(SUM(amount) AS s FOR quarter IN ('q1'))"},
      {Dialect::DuckDB,
       "SELECT * FROM sales PIVOT(SUM(amount) AS s, MAX(n) AS m FOR quarter IN ('q1')) AS p",
       "SELECT p.region AS region, p.q1_s AS q1_s, p.q1_m AS q1_m FROM sales "
       "PIVOT(SUM(amount) AS s, MAX(n) AS m FOR quarter IN ('q1')) AS p"},
      // A pivoted derived table; a column list on the pivot's alias renames its outputs.
      {Dialect::Redshift,
       "SELECT * FROM (SELECT quarter, amount FROM sales) PIVOT(SUM(amount) FOR quarter IN "
       "('q1', 'q2')) AS p(a, b)",
       "SELECT p.a AS a, p.b AS b FROM (SELECT sales.quarter AS quarter, sales.amount AS amount "
       "FROM sales AS sales) PIVOT(SUM(amount) FOR quarter IN ('q1', 'q2')) AS p(a, b)"},
      // A value that is no literal names columns in ways not worth guessing: the star stays.
      {Dialect::Redshift, "SELECT * FROM sales PIVOT(SUM(amount) FOR quarter IN ($1)) AS p",
       "SELECT * FROM sales PIVOT(SUM(amount) FOR quarter IN ($1)) AS p"},
      // UNPIVOT: the name column and the value column take the listed columns' place;
      // BigQuery puts the value column first.
      {Dialect::Snowflake, "SELECT * FROM sales UNPIVOT(v FOR k IN (amount, n)) AS u",
       "SELECT U.REGION AS REGION, U.QUARTER AS QUARTER, U.K AS K, U.V AS V FROM SALES "
       "UNPIVOT(V FOR K IN (AMOUNT, N)) AS U"},
      {Dialect::BigQuery, "SELECT * FROM sales UNPIVOT(v FOR k IN (amount, n)) AS u",
       "SELECT u.region AS region, u.quarter AS quarter, u.v AS v, u.k AS k FROM sales "
       "UNPIVOT(v FOR k IN (amount, n)) AS u"},
      // Values named by strings are data: their case stays.
      {Dialect::BigQuery, "SELECT k FROM sales UNPIVOT((v, w) FOR k IN ((amount, n) AS 'Q1')) AS u",
       "SELECT u.k AS k FROM sales UNPIVOT((v, w) FOR k IN ((amount, n) AS 'Q1')) AS u"},
      // Unqualified pivoted columns resolve to the pivot.
      {Dialect::DuckDB, "SELECT region, q1 FROM sales PIVOT(SUM(amount) FOR quarter IN ('q1')) p",
       "SELECT p.region AS region, p.q1 AS q1 FROM sales PIVOT(SUM(amount) FOR quarter IN "
       "('q1')) AS p"},
  };
  // The dialect name goes into the failure message, because several cases share the same SQL.
  for (const DCase& c : cases)
    EXPECT_EQ(qualified(c.sql, c.dialect, sales), c.expected)
        << dialect_name(c.dialect) << ": " << c.sql;
}

// An item without a name of its own becomes _col_ plus its zero-based position among all items:
// amount + 1 at position 1 is _col_1 and 'x' at position 2 is _col_2, while a bare column keeps
// its name.
TEST(OutputNames, EveryItemNamed) {
  EXPECT_EQ(qualified("SELECT order_id, amount + 1, 'x', o.order_id AS id FROM orders AS o",
                      Dialect::Postgres, shop_schema()),
            "SELECT o.order_id AS order_id, o.amount + 1 AS _col_1, 'x' AS _col_2, "
            "o.order_id AS id FROM orders AS o");
  // An empty mapping is enough when there are no sources; Snowflake upper-cases the generated
  // names to _COL_0 and _COL_1.
  EXPECT_EQ(qualified("SELECT 1, 2", Dialect::Snowflake, {}), "SELECT 1 AS _COL_0, 2 AS _COL_1");
}

// Numbers in GROUP BY and ORDER BY count select items from 1, and an item used this way is
// replaced by its expression.
TEST(ExpandGroupOrder, PositionsAndAliases) {
  // ORDER BY n keeps the alias while ORDER BY a + 1 expands it: in Postgres an alias in ORDER BY
  // is read as an output name only when it is the whole item.
  const Case cases[] = {
      {"SELECT customer_id, SUM(amount) AS total FROM orders GROUP BY 1 ORDER BY 2 DESC, 1",
       "SELECT orders.customer_id AS customer_id, SUM(orders.amount) AS total FROM orders AS "
       "orders GROUP BY orders.customer_id ORDER BY SUM(orders.amount) DESC, "
       "orders.customer_id"},
      {"SELECT customer_id AS c, COUNT(*) AS n FROM orders GROUP BY ROLLUP (1) ORDER BY n",
       "SELECT orders.customer_id AS c, COUNT(*) AS n FROM orders AS orders GROUP BY ROLLUP "
       "(orders.customer_id) ORDER BY n"},
      {"SELECT amount AS a FROM orders ORDER BY a + 1",
       "SELECT orders.amount AS a FROM orders AS orders ORDER BY orders.amount + 1"},
      // A literal item stays a literal: a number in GROUP BY is a position.
      {"SELECT 1 AS one, COUNT(*) AS n FROM orders GROUP BY 1",
       "SELECT 1 AS one, COUNT(*) AS n FROM orders AS orders GROUP BY 1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qualified(c.sql, Dialect::Postgres, shop_schema()), c.expected) << c.sql;
  // With expand_alias_refs off, GROUP BY c is still replaced, so that replacement does not depend
  // on the alias-reference option.
  QualifyOptions no_refs = lineage_options();
  no_refs.expand_alias_refs = false;
  EXPECT_EQ(qualified("SELECT customer_id AS c FROM orders GROUP BY c", Dialect::Postgres,
                      shop_schema(), no_refs),
            "SELECT orders.customer_id AS c FROM orders AS orders GROUP BY orders.customer_id");
  // There is only one select item, so position 3 is out of range.
  EXPECT_THROW(
      qualified("SELECT order_id FROM orders GROUP BY 3", Dialect::Postgres, shop_schema()),
      OptimizeError);
  // Positions start at 1, so 0 is rejected as well.
  EXPECT_THROW(
      qualified("SELECT order_id FROM orders ORDER BY 0", Dialect::Postgres, shop_schema()),
      OptimizeError);
}

// BigQuery reads a.b as field b of struct column a when the schema lists a on a source.
TEST(QualifyColumns, StructFieldAccessIsReadFromItsColumn) {
  // address is the only struct-typed column, so address.city can only be read as a field of it.
  SchemaMapping schema = {{"customers", {{"id", "INT"}, {"address", "STRUCT"}}}};
  auto tree =
      parse_one("SELECT address.city, c.address.zip FROM customers AS c", Dialect::BigQuery);
  // Runs qualify_query directly because the test also needs the resulting tree to build scopes
  // from.
  Node* root = qualify_query(tree->root(), Dialect::BigQuery, schema, lineage_options());
  EXPECT_EQ(generate(root, Dialect::BigQuery, false),
            "SELECT c.address.city AS city, c.address.zip AS zip FROM customers AS c");
  // The scope records the struct column itself, c.address, once for each field read, and nothing
  // from outside the query.
  ScopeTree scopes = build_scope(root);
  EXPECT_TRUE(scopes.root()->external_columns().empty());
  ASSERT_EQ(scopes.root()->columns().size(), 2u);
  for (Node* c : scopes.root()->columns())
    EXPECT_EQ(generate(c, Dialect::BigQuery), "c.address");
}

// A subquery sees the sources of its enclosing queries when its own sources do not list a column.
TEST(QualifyColumns, SubqueriesReadUnqualifiedColumnsOfEnclosingQueries) {
  const Case cases[] = {
      {"SELECT order_id FROM orders WHERE EXISTS (SELECT 1 FROM customers WHERE name = amount)",
       "SELECT orders.order_id AS order_id FROM orders AS orders WHERE EXISTS (SELECT 1 AS _col_0 "
       "FROM customers AS customers WHERE customers.name = orders.amount)"},
      // A listed column of the enclosing query beats inference for the subquery's unknown
      // source; a column nobody lists is inferred.
      {"SELECT order_id FROM orders WHERE EXISTS (SELECT 1 FROM unknown WHERE zz = amount)",
       "SELECT orders.order_id AS order_id FROM orders AS orders WHERE EXISTS (SELECT 1 AS _col_0 "
       "FROM unknown AS unknown WHERE unknown.zz = orders.amount)"},
      // The inner source's own column wins over the enclosing one.
      {"SELECT order_id FROM orders WHERE amount > (SELECT MAX(amount) FROM payments)",
       "SELECT orders.order_id AS order_id FROM orders AS orders WHERE orders.amount > (SELECT "
       "MAX(payments.amount) AS _col_0 FROM payments AS payments)"},
      // A subquery without sources of its own.
      {"SELECT (SELECT amount) AS s FROM orders",
       "SELECT (SELECT orders.amount AS amount) AS s FROM orders AS orders"},
      // A LATERAL derived table reads the sources before it; a plain one sees none of them.
      {"SELECT q.z FROM orders, LATERAL (SELECT amount AS z FROM customers) AS q",
       "SELECT q.z AS z FROM orders AS orders, LATERAL (SELECT orders.amount AS z FROM "
       "customers AS customers) AS q"},
      {"SELECT q.z FROM orders JOIN (SELECT amount AS z FROM customers) AS q ON TRUE",
       "SELECT q.z AS z FROM orders AS orders JOIN (SELECT amount AS z FROM customers AS "
       "customers) AS q ON TRUE"},
      // A set operation's branches inside a subquery read the enclosing query too.
      {"SELECT 1 FROM orders WHERE amount IN (SELECT amount FROM payments UNION "
       "SELECT customer_id FROM customers WHERE name = order_id)",
       "SELECT 1 AS _col_0 FROM orders AS orders WHERE orders.amount IN (SELECT payments.amount "
       "AS amount FROM payments AS payments UNION SELECT customers.customer_id AS customer_id "
       "FROM customers AS customers WHERE customers.name = orders.order_id)"},
  };
  // All cases in this table are Postgres, so only an explicit LATERAL lets a derived table read
  // earlier sources.
  for (const Case& c : cases)
    EXPECT_EQ(qualified(c.sql, Dialect::Postgres, shop_schema()), c.expected) << c.sql;
  // DuckDB needs no LATERAL keyword for that.
  EXPECT_EQ(qualified("SELECT q.z FROM orders JOIN (SELECT amount AS z FROM customers) AS q ON "
                      "TRUE",
                      Dialect::DuckDB, shop_schema()),
            "SELECT q.z AS z FROM orders AS orders JOIN (SELECT orders.amount AS z FROM "
            "customers AS customers) AS q ON TRUE");
  // Without a schema a level that cannot infer the column leaves it to the enclosing level.
  EXPECT_EQ(qualified("SELECT (SELECT x) AS s FROM t", Dialect::Postgres, {}),
            "SELECT (SELECT t.x AS x) AS s FROM t AS t");
}

// Validation runs with default options, unlike the lineage options used above.
TEST(ValidateColumns, UnresolvedAndUnqualifiedColumnsFail) {
  // Returns the OptimizeError message, or "valid" when qualification finishes without throwing.
  auto message = [](const char* sql, const SchemaArg& schema) -> std::string {
    try {
      qualified(sql, Dialect::Postgres, schema, QualifyOptions{});
    } catch (const OptimizeError& e) {
      return e.what();
    }
    return "valid";
  };
  SchemaMapping shop = shop_schema();
  EXPECT_EQ(message("SELECT order_id FROM orders", shop), "valid");
  EXPECT_EQ(message("SELECT nope FROM orders", shop),
            R"(Column '"nope"' could not be resolved or is ambiguous)");
  // Both orders and customers list customer_id, so the unqualified name is ambiguous.
  EXPECT_EQ(message("SELECT customer_id FROM orders, customers", shop),
            R"(Column '"customer_id"' could not be resolved or is ambiguous)");
  // x is not the name of any source, so only the "could not be resolved" form of the message
  // appears.
  EXPECT_EQ(message("SELECT x.order_id FROM orders", shop),
            R"(Column '"x"."order_id"' could not be resolved)");
  // A correlated subquery reads the enclosing query's columns.
  EXPECT_EQ(message("SELECT order_id FROM orders AS o WHERE EXISTS (SELECT 1 FROM customers AS c "
                    "WHERE c.customer_id = o.customer_id)",
                    shop),
            "valid");
  // Inside the UNION's second branch, o still refers to the enclosing query, so the correlated
  // reference validates.
  EXPECT_EQ(message("SELECT order_id FROM orders AS o WHERE amount IN (SELECT amount FROM "
                    "payments UNION SELECT customer_id FROM customers AS c WHERE c.name = "
                    "o.order_id)",
                    shop),
            "valid");
  // A plain derived table cannot read the query around it: the reference is unresolved.
  EXPECT_EQ(message("SELECT q.z FROM orders AS o JOIN (SELECT o.amount AS z FROM customers) AS q "
                    "ON TRUE",
                    shop),
            R"(Column '"o"."amount"' could not be resolved)");
  // Without a schema the one source takes every column.
  EXPECT_EQ(message("SELECT anything FROM t", {}), "valid");
}

} // namespace
} // namespace vellumark::sql
