// Qualification as the lineage runs it: the lineage options, the strict USING rule (a USING
// column must come from a source before the join, or "Cannot automatically join: <column>.")
// and the second, schema-free run.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "sql/qualify/expand_using.hpp"
#include "sql/qualify/qualify.hpp"
#include "sql/qualify/qualify_tables.hpp"
#include "sql/syntax/errors.hpp"

namespace vellumark::sql {
namespace {

using testing::lineage_options;

// Table a and table b share id, k1, k2 and k. Table b also lists x and y, and table c lists only
// id and z. The join cases rely on these lists: which preceding source has a column decides the
// join condition, the COALESCE order and the errors.
SchemaMapping abc_schema() {
  return {{"a", {{"id", "INT"}, {"x", "INT"}, {"k1", "INT"}, {"k2", "INT"}, {"k", "INT"}}},
          {"b",
           {{"id", "INT"}, {"y", "INT"}, {"k1", "INT"}, {"k2", "INT"}, {"k", "INT"}, {"x", "INT"}}},
          {"c", {{"id", "INT"}, {"z", "INT"}}}};
}

// The dialect is passed as a name and turned into a dialect by dialect_named. Output is generated
// from the root that qualify_query returns, not from the parsed root, because the returned node is
// the one to print.
std::string run(std::string_view text, const SchemaArg& schema,
                const QualifyOptions& options = lineage_options(),
                std::string_view dialect = "duckdb") {
  auto tree = parse_one(text, dialect);
  Node* root = qualify_query(tree->root(), dialect_named(dialect), schema, options);
  return generate(root, tree->dialect(), false);
}

// Returns the OptimizeError message, or "no error" if the run succeeds; the generated text is then
// dropped. Any other exception type escapes and fails the calling test.
std::string join_error(std::string_view text, const SchemaArg& schema) {
  try {
    run(text, schema);
  } catch (const OptimizeError& e) {
    return e.what();
  }
  return "no error";
}

// With default QualifyOptions every identifier is quoted and each table gets an alias of its own
// name. lineage_options gives the same binding unquoted.
TEST(LineageQualify, DefaultsQuoteEverythingAndLineageOptionsDoNot) {
  SchemaMapping schema = {{"tbl", {{"col", "INT"}}}};
  EXPECT_EQ(run("SELECT col FROM tbl", schema, QualifyOptions{}),
            R"(SELECT "tbl"."col" AS "col" FROM "tbl" AS "tbl")");
  EXPECT_EQ(run("SELECT col FROM tbl", schema), "SELECT tbl.col AS col FROM tbl AS tbl");

  // The column step alone aliases no table.
  auto tree = parse_one("SELECT col FROM tbl", Dialect::DuckDB);
  // Only columns are qualified and aliased here, so the FROM table keeps no alias. Compare this
  // with the full qualify_query output above.
  qualify_columns(tree->root(), schema);
  EXPECT_EQ(generate(*tree, false), "SELECT tbl.col AS col FROM tbl");
}

TEST(LineageQualify, UsingJoinsBecomeOnJoinsWithCoalescedColumns) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  // Each USING column becomes an equality ON the first preceding source that lists it. Each
  // unqualified read of that column becomes COALESCE over every tied source, in join order. For
  // example, id in a JOIN b USING (id) JOIN c USING (id) ties a, b and c, giving COALESCE(a.id,
  // b.id, c.id), while each ON condition compares against a.
  const Case cases[] = {
      {"SELECT id, a.x FROM a JOIN b USING (id) WHERE id > 0",
       "SELECT COALESCE(a.id, b.id) AS id, a.x AS x FROM a AS a JOIN b AS b ON a.id = b.id "
       "WHERE COALESCE(a.id, b.id) > 0"},
      {"SELECT a.x FROM a JOIN b USING (k1, k2)",
       "SELECT a.x AS x FROM a AS a JOIN b AS b ON a.k1 = b.k1 AND a.k2 = b.k2"},
      {"SELECT id FROM a JOIN b USING (id) JOIN c USING (id)",
       "SELECT COALESCE(a.id, b.id, c.id) AS id FROM a AS a JOIN b AS b ON a.id = b.id "
       "JOIN c AS c ON a.id = c.id"},
      // The joined source need not list the column.
      {"SELECT z FROM c JOIN b USING (z)",
       "SELECT COALESCE(c.z, b.z) AS z FROM c AS c JOIN b AS b ON c.z = b.z"},
      // Several preceding sources list id: the first in source order wins, in the condition
      // and as the first COALESCE argument.
      {"SELECT id, c.z FROM b JOIN a USING (k) JOIN c USING (id)",
       "SELECT COALESCE(b.id, c.id) AS id, c.z AS z FROM b AS b JOIN a AS a ON b.k = a.k "
       "JOIN c AS c ON b.id = c.id"},
      // Inside an expression the column gets no alias of its own; a qualified one stays.
      {"SELECT id + 1 AS n, a.id FROM a JOIN b USING (id)",
       "SELECT COALESCE(a.id, b.id) + 1 AS n, a.id AS id FROM a AS a JOIN b AS b ON a.id = b.id"},
      // A star lists the USING column once, where its first source stands.
      {"SELECT * FROM c JOIN a USING (id)",
       "SELECT COALESCE(c.id, a.id) AS id, c.z AS z, a.x AS x, a.k1 AS k1, a.k2 AS k2, a.k AS k "
       "FROM c AS c JOIN a AS a ON c.id = a.id"},
      // Star modifiers reach the joined column too.
      {"SELECT * REPLACE (id + 1 AS id) FROM c JOIN b USING (id) JOIN a USING (id)",
       "SELECT COALESCE(c.id, b.id, a.id) + 1 AS id, c.z AS z, b.y AS y, b.k1 AS k1, b.k2 AS k2, "
       "b.k AS k, b.x AS x, a.x AS x_1, a.k1 AS k1_1, a.k2 AS k2_1, a.k AS k_1 FROM c AS c "
       "JOIN b AS b ON c.id = b.id JOIN a AS a ON c.id = a.id"},
      {"SELECT * EXCLUDE (k1, k2, k, x) RENAME (id AS ident) FROM c JOIN a USING (id)",
       "SELECT COALESCE(c.id, a.id) AS ident, c.z AS z FROM c AS c JOIN a AS a ON c.id = a.id"},
  };
  // The SQL text goes into the failure message so a failing row can be told apart.
  for (const Case& c : cases)
    EXPECT_EQ(run(c.sql, abc_schema()), c.expected) << c.sql;
}

TEST(LineageQualify, JoinErrorWhenNoPrecedingSourceListsTheColumn) {
  struct Case {
    const char* sql;
    const char* message;
  };
  // Only sources before the join are searched, and a source joined by ON never becomes a preceding
  // source for a later USING. Entries are checked in list order, so the message names the first
  // column no preceding source lists.
  const Case cases[] = {
      // c lacks y although the joined b lists it.
      {"SELECT 1 FROM c JOIN b USING (y)", "Cannot automatically join: y."},
      // b lists y but comes in through an ON join, so it never precedes.
      {"SELECT 1 FROM c JOIN b ON c.id = b.id JOIN a USING (y)", "Cannot automatically join: y."},
      // Every source is named by a join.
      {"SELECT 1 FROM a AS t JOIN b AS t USING (id)", "Cannot automatically join: id."},
      // The first failing entry of the list ends the pass.
      {"SELECT 1 FROM a JOIN b USING (id, nope, y)", "Cannot automatically join: nope."},
      {"SELECT 1 FROM customers JOIN orders USING (customer_id)",
       "Cannot automatically join: customer_id."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(join_error(c.sql, abc_schema()), c.message) << c.sql;
}

// USING (t.col), as Snowflake writes it: t names the source before the join whose col is
// joined, however t was joined and whether or not the catalog knows t.
TEST(LineageQualify, QualifiedUsingEntryNamesItsLeftSource) {
  // The expected texts are upper case because these cases run under Snowflake, which folds
  // unquoted names that way.
  struct Case {
    const char* sql;
    const char* expected;
  };
  // A qualified entry picks its left source by name, even one joined by ON or missing from the
  // schema, such as t. Inside a parenthesised join group, only sources of that group precede the
  // join.
  const Case cases[] = {
      {"SELECT id FROM a JOIN b ON a.k = b.k JOIN c USING (b.id)",
       "SELECT COALESCE(B.ID, C.ID) AS ID FROM A AS A JOIN B AS B ON A.K = B.K "
       "JOIN C AS C ON B.ID = C.ID"},
      {"SELECT * FROM a JOIN b USING (a.k, k1)",
       "SELECT A.ID AS ID, A.X AS X, COALESCE(A.K1, B.K1) AS K1, A.K2 AS K2, COALESCE(A.K, B.K) "
       "AS K, B.ID AS ID, B.Y AS Y, B.K2 AS K2, B.X AS X FROM A AS A JOIN B AS B "
       "ON A.K = B.K AND A.K1 = B.K1"},
      {"SELECT col FROM t JOIN u USING (t.col)",
       "SELECT COALESCE(T.COL, U.COL) AS COL FROM T AS T JOIN U AS U ON T.COL = U.COL"},
      {"SELECT b.y FROM c JOIN (a JOIN b ON TRUE JOIN c AS d USING (b.id)) ON TRUE",
       "SELECT B.Y AS Y FROM C AS C JOIN (A AS A JOIN B AS B ON TRUE JOIN C AS D "
       "ON B.ID = D.ID) ON TRUE"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.sql, abc_schema(), lineage_options(), "snowflake"), c.expected) << c.sql;

  // The second field is a note giving the reason for the failure, not the expected message. Only
  // the common prefix is checked below, and the note is printed if the check fails.
  const Case errors[] = {
      {"SELECT 1 FROM a JOIN b USING (c.id)", "no source c before the join"},
      {"SELECT 1 FROM c JOIN b USING (c.y)", "c is known and lacks y"},
      {"SELECT 1 FROM c JOIN (a JOIN b USING (c.id)) ON TRUE", "c stands outside the group"},
  };
  for (const Case& c : errors) {
    std::string message = "no error";
    try {
      run(c.sql, abc_schema(), lineage_options(), "snowflake");
    } catch (const OptimizeError& e) {
      message = e.what();
    }
    // rfind with position 0 matches only at the start, so this asserts that the message begins
    // with the prefix.
    EXPECT_EQ(message.rfind("Cannot automatically join: ", 0), 0u) << c.sql << ": " << c.expected;
  }
}

// Without a schema the columns of a and b are unknown, so USING (id) fails. A CTE's outputs come
// from its own select list, so q supplies id and the join is rewritten.
TEST(LineageQualify, EmptySchemaJoinsOnlyThroughKnownQueryLevels) {
  EXPECT_EQ(join_error("SELECT 1 FROM a JOIN b USING (id)", {}), "Cannot automatically join: id.");
  EXPECT_EQ(run("WITH q AS (SELECT 1 AS id) SELECT id FROM q JOIN b USING (id)", {}),
            "WITH q AS (SELECT 1 AS id) SELECT COALESCE(q.id, b.id) AS id FROM q AS q "
            "JOIN b AS b ON q.id = b.id");
}

// The steps of qualify_query are run by hand: tables are aliased first, then scopes are built and
// a resolver is made over the schema. expand_using maps each USING column to the aliases it ties,
// in source order. id appears in both joins and so ties three tables, while k ties two.
TEST(LineageQualify, ExpandUsingReturnsTheTiedSourcesPerColumn) {
  auto tree = parse_one("SELECT * FROM a JOIN b USING (id, k) JOIN c USING (id)", Dialect::DuckDB);
  qualify_tables(tree->root());
  ScopeTree scopes = build_scope(tree->root());
  Schema schema(abc_schema(), Dialect::DuckDB);
  Resolver resolver(*scopes.root(), schema, false);
  UsingColumnTables tables = expand_using(*scopes.root(), resolver);
  UsingColumnTables expected = {{"id", {"a", "b", "c"}}, {"k", {"a", "b"}}};
  EXPECT_EQ(tables, expected);

  // A query with no USING join yields an empty map. Its generated text is unchanged; tables stay
  // unaliased because qualify_tables never ran on it.
  auto plain = parse_one("SELECT a.id FROM a JOIN b ON a.id = b.id", Dialect::DuckDB);
  ScopeTree ps = build_scope(plain->root());
  Resolver pr(*ps.root(), schema, false);
  EXPECT_TRUE(expand_using(*ps.root(), pr).empty());
  EXPECT_EQ(generate(*plain, false), "SELECT a.id FROM a JOIN b ON a.id = b.id");
}

// The CTE's USING join is rewritten in place before the outer join fails on nope. After the
// exception, the tree still shows that earlier rewrite.
TEST(LineageQualify, JoinErrorKeepsEarlierRewritesAndSecondRunFindsNothingLeft) {
  auto tree = parse_one(
      "WITH w AS (SELECT id FROM a JOIN b USING (id)) SELECT 1 FROM w JOIN c USING (nope)",
      Dialect::DuckDB);
  EXPECT_THROW(qualify_query(tree->root(), Dialect::DuckDB, abc_schema(), lineage_options()),
               OptimizeError);
  EXPECT_NE(generate(*tree, false).find("JOIN b AS b ON a.id = b.id"), std::string::npos);

  // The second, schema-free run of the lineage works on a tree without USING joins.
  auto again = parse_one("SELECT id FROM a JOIN b USING (id)", Dialect::DuckDB);
  // The first run, with the schema, has already turned USING into ON. The second run, with an
  // empty schema, therefore has nothing left to join automatically and leaves the text as it was.
  Node* root = qualify_query(again->root(), Dialect::DuckDB, abc_schema(), lineage_options());
  root = qualify_query(root, Dialect::DuckDB, {}, lineage_options());
  EXPECT_EQ(generate(root, Dialect::DuckDB, false),
            "SELECT COALESCE(a.id, b.id) AS id FROM a AS a JOIN b AS b ON a.id = b.id");
}

// fresh is not in the schema for a. The first run leaves it bare in the CTE, which is the scope
// with the one unqualified column counted below.
TEST(LineageQualify, ColumnTheSchemaLacksResolvesInTheSchemaFreeRun) {
  auto tree = parse_one("WITH w AS (SELECT id, fresh FROM a) SELECT fresh FROM w", Dialect::DuckDB);
  Node* root = qualify_query(tree->root(), Dialect::DuckDB, abc_schema(), lineage_options());
  EXPECT_EQ(generate(root, Dialect::DuckDB, false),
            "WITH w AS (SELECT a.id AS id, fresh AS fresh FROM a AS a) SELECT w.fresh AS fresh "
            "FROM w AS w");
  ScopeTree first = build_scope(root);
  EXPECT_EQ(first.scopes()[0]->unqualified_columns().size(), 1u);

  // With no schema, a is the only source of the CTE, so fresh binds to a.
  root = qualify_query(root, Dialect::DuckDB, {}, lineage_options());
  EXPECT_EQ(generate(root, Dialect::DuckDB, false),
            "WITH w AS (SELECT a.id AS id, a.fresh AS fresh FROM a AS a) SELECT w.fresh AS fresh "
            "FROM w AS w");
  ScopeTree second = build_scope(root);
  // After the second run no scope lists an unqualified or external column, which is what the
  // lineage reads.
  for (Scope* s : second.scopes()) {
    EXPECT_TRUE(s->unqualified_columns().empty());
    EXPECT_TRUE(s->external_columns().empty());
  }
}

// A CTE or derived-table column list becomes the select aliases and the list is dropped.
// References to an old alias follow the rename, as ORDER BY old becomes ORDER BY p. Every branch
// of a UNION is renamed.
TEST(LineageQualify, ColumnListsOfCtesAndDerivedTablesKeepTheirNames) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      {"WITH cte(p, q) AS (SELECT id, x FROM a) SELECT p, q FROM cte",
       "WITH cte AS (SELECT a.id AS p, a.x AS q FROM a AS a) SELECT cte.p AS p, cte.q AS q "
       "FROM cte AS cte"},
      {"SELECT d.p FROM (SELECT id AS old, x FROM a ORDER BY old) AS d(p, q)",
       "SELECT d.p AS p FROM (SELECT a.id AS p, a.x AS q FROM a AS a ORDER BY p) AS d"},
      {"WITH u(n) AS (SELECT id FROM a UNION ALL SELECT z FROM c) SELECT n FROM u",
       "WITH u AS (SELECT a.id AS n FROM a AS a UNION ALL SELECT c.z AS n FROM c AS c) "
       "SELECT u.n AS n FROM u AS u"},
      // A star whose columns are unknown cannot be renamed: the list stays.
      {"WITH cte(p) AS (SELECT * FROM unknown) SELECT p FROM cte",
       "WITH cte(p) AS (SELECT * FROM unknown AS unknown) SELECT cte.p AS p FROM cte AS cte"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.sql, abc_schema()), c.expected) << c.sql;
}

// The same SQL is run under two dialects. Each schema's keys are written in the case that dialect
// gives unquoted names: upper case for Snowflake, lower case for BigQuery.
TEST(LineageQualify, PlaceholderRelationsNameTheirColumns) {
  // Column nodes of the lineage are qualifier.column, the qualifier a placeholder or a CTE.
  const char* sql = "WITH o AS (SELECT * FROM analytics_____orders) SELECT id, amount FROM o "
                    "JOIN mart_____orders USING (id)";
  SchemaMapping snowflake = {{"ANALYTICS_____ORDERS", {{"ID", "INT"}, {"AMOUNT", "NUMBER"}}},
                             {"MART_____ORDERS", {{"ID", "INT"}}}};
  EXPECT_EQ(
      run(sql, snowflake, lineage_options(), "snowflake"),
      "WITH O AS (SELECT ANALYTICS_____ORDERS.ID AS ID, ANALYTICS_____ORDERS.AMOUNT AS AMOUNT "
      "FROM ANALYTICS_____ORDERS AS ANALYTICS_____ORDERS) SELECT COALESCE(O.ID, "
      "MART_____ORDERS.ID) AS ID, O.AMOUNT AS AMOUNT FROM O AS O JOIN MART_____ORDERS AS "
      "MART_____ORDERS ON O.ID = MART_____ORDERS.ID");
  SchemaMapping bigquery = {{"analytics_____orders", {{"id", "INT"}, {"amount", "NUMERIC"}}},
                            {"mart_____orders", {{"id", "INT"}}}};
  EXPECT_EQ(
      run(sql, bigquery, lineage_options(), "bigquery"),
      "WITH o AS (SELECT analytics_____orders.id AS id, analytics_____orders.amount AS amount "
      "FROM analytics_____orders AS analytics_____orders) SELECT COALESCE(o.id, "
      "mart_____orders.id) AS id, o.amount AS amount FROM o AS o JOIN mart_____orders AS "
      "mart_____orders ON o.id = mart_____orders.id");
}

// Mixed-case names in the query and a lower-case schema key still bind under Snowflake, and the
// output is upper case.
TEST(LineageQualify, DialectByNameAndUnknownDialect) {
  EXPECT_EQ(run("SELECT Col FROM Tbl", SchemaMapping{{"tbl", {{"col", "INT"}}}}, lineage_options(),
                "snowflake"),
            "SELECT TBL.COL AS COL FROM TBL AS TBL");
  // An unknown dialect name must raise a SqlError that mentions the name. Reaching FAIL after the
  // call means nothing was thrown, and an OptimizeError fails in its own handler.
  auto tree = parse_one("SELECT 1", Dialect::Neutral);
  try {
    qualify_query(tree->root(), dialect_named("oracle"));
    FAIL() << "expected an error";
  } catch (const OptimizeError&) {
    FAIL() << "an unknown dialect is not an optimisation error";
  } catch (const SqlError& e) {
    EXPECT_NE(std::string(e.what()).find("oracle"), std::string::npos);
  }
}

} // namespace
} // namespace vellumark::sql
