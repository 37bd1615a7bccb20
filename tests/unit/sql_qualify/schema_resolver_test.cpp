/*
 * Tests the Schema lookup and the Resolver that reports, for one scope, the columns each source
 * has and the source that owns an unqualified column. Schema normalises table and column names for
 * its dialect when it is built, and lookups must pass names already in that form. ensure_schema
 * turns a mapping into a shared Schema, or returns a Schema it is given unchanged. The Resolver
 * tests get their scopes from scoped(), which runs qualify_tables before build_scope so that each
 * source can be looked up by its alias.
 */
#include <gtest/gtest.h>

#include "sql/qualify/qualify_tables.hpp"
#include "sql/scope/resolver.hpp"
#include "sql/scope/schema.hpp"
#include "sql/syntax/parser.hpp"

namespace vellumark::sql {
namespace {

using Strings = std::vector<std::string>;

TEST(Schema, NamesAreNormalisedPerDialect) {
  // Order_Id and order_id fold to one Postgres name, and Mart.Sales is stored as table sales under
  // database mart.
  SchemaMapping mapping = {{"Orders", {{"Order_Id", "INT"}, {"order_id", "BIGINT"}}},
                           {"Mart.Sales", {{"Amount", "DECIMAL"}}}};
  Schema pg(mapping, Dialect::Postgres);
  // The arguments are catalog, database and table; nullptr means no such table.
  ASSERT_NE(pg.column_names("", "", "orders"), nullptr);
  // Two spellings of one name are one column; the later type wins.
  EXPECT_EQ(*pg.column_names("", "", "orders"), Strings{"order_id"});
  EXPECT_EQ(pg.column_type("orders", "order_id"), "BIGINT");
  EXPECT_EQ(*pg.column_names("", "mart", "sales"), Strings{"amount"});
  // sales is stored under mart, so a lookup with an empty database does not find it.
  EXPECT_EQ(pg.column_names("", "", "sales"), nullptr);
  // Lookups do not normalise their arguments, so the raw spelling Orders is not found.
  EXPECT_EQ(pg.column_names("", "", "Orders"), nullptr);

  Schema sf(mapping, Dialect::Snowflake);
  EXPECT_EQ(*sf.column_names("", "", "ORDERS"), Strings{"ORDER_ID"});
  // BigQuery table names keep their case; column names do not.
  Schema bq(mapping, Dialect::BigQuery);
  // BigQuery keeps the table case from the mapping, so the lowercase orders is missing while the
  // column name is still lowercased.
  EXPECT_EQ(*bq.column_names("", "Mart", "Sales"), Strings{"amount"});
  EXPECT_EQ(bq.column_names("", "", "orders"), nullptr);
  // A catalog-qualified read still finds the table stored under a shorter name.
  EXPECT_NE(pg.column_names("db", "mart", "sales"), nullptr);
}

TEST(Schema, PreparationPassesSchemaObjectsThrough) {
  // An empty mapping gives an empty Schema in the Neutral dialect.
  SchemaPtr empty = ensure_schema({});
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(empty->dialect(), Dialect::Neutral);
  SchemaPtr made = ensure_schema(SchemaMapping{{"t", {{"a", "INT"}}}}, Dialect::Snowflake);
  EXPECT_EQ(made->dialect(), Dialect::Snowflake);
  EXPECT_FALSE(made->empty());
  // An object keeps its own dialect even when another one is asked for.
  EXPECT_EQ(ensure_schema(made, Dialect::Postgres), made);
}

// Keeps the tree alive next to the scopes built from it, since the scopes hand out Node pointers
// into that tree.
struct Fixture {
  std::unique_ptr<Tree> tree;
  ScopeTree scopes;
};

Fixture scoped(std::string_view sql, Dialect d = Dialect::Postgres) {
  Fixture f{parse_one(sql, d), {}};
  qualify_tables(f.tree->root());
  f.scopes = build_scope(f.tree->root());
  return f;
}

TEST(Resolver, SourceColumnsByKind) {
  Schema schema({{"t", {{"a", "INT"}, {"b", "INT"}}}}, Dialect::Postgres);
  Fixture f =
      scoped("WITH c(x, y) AS (SELECT 1, 2) SELECT 1 FROM t JOIN c ON TRUE "
             "JOIN (SELECT a AS d FROM t) AS s ON TRUE, UNNEST(arr) AS u(e), unnest(arr) AS v, "
             "generate_series(1, 2) AS g, missing");
  // The last argument turns inference off, so sources missing from the schema stay unknown.
  Resolver r(*f.scopes.root(), schema, false);
  EXPECT_EQ(*r.source_columns("t"), (Strings{"a", "b"}));
  EXPECT_EQ(*r.source_columns("c"), (Strings{"x", "y"}));
  EXPECT_EQ(*r.source_columns("s"), Strings{"d"});
  EXPECT_EQ(*r.source_columns("u"), Strings{"e"});
  // A lowercase unnest without a column list gives a single column named after its alias.
  EXPECT_EQ(*r.source_columns("v"), Strings{"v"});
  // A generate_series source and a table missing from the schema both have no known columns, which
  // is why all_known is false.
  EXPECT_EQ(r.source_columns("g"), nullptr);
  EXPECT_EQ(r.source_columns("missing"), nullptr);
  EXPECT_FALSE(r.all_known());
}

TEST(Resolver, TableValuedSourcesOfEachDialect) {
  Schema empty;
  Fixture sf = scoped("SELECT 1 FROM t, LATERAL FLATTEN(input => t.arr) AS f", Dialect::Snowflake);
  Resolver rs(*sf.scopes.root(), empty, false);
  // FLATTEN always yields this fixed Snowflake column set, even with an empty schema.
  EXPECT_EQ(*rs.source_columns("f"), (Strings{"SEQ", "KEY", "PATH", "INDEX", "VALUE", "THIS"}));
  Fixture db =
      scoped("SELECT 1 FROM t LATERAL VIEW posexplode(arr) p AS pos, val", Dialect::Databricks);
  Resolver rd(*db.scopes.root(), empty, false);
  EXPECT_EQ(*rd.source_columns("p"), (Strings{"pos", "val"}));
  Fixture bq = scoped("SELECT 1 FROM t, UNNEST(t.arr) AS x WITH OFFSET AS o", Dialect::BigQuery);
  Resolver rb(*bq.scopes.root(), empty, false);
  // WITH OFFSET adds the offset alias after the element column.
  EXPECT_EQ(*rb.source_columns("x"), (Strings{"x", "o"}));
}

TEST(Resolver, ValuesRowsWithoutColumnListTakeTheWarehouseNames) {
  Schema empty;
  struct Case {
    Dialect dialect;
    Strings names;
  };
  const Case cases[] = {{Dialect::Postgres, {"column1", "column2"}},
                        {Dialect::Redshift, {"column1", "column2"}},
                        {Dialect::Snowflake, {"COLUMN1", "COLUMN2"}},
                        {Dialect::DuckDB, {"col0", "col1"}},
                        {Dialect::Databricks, {"col1", "col2"}}};
  // VALUES without a column list takes each dialect's default names: Postgres and Redshift count
  // from column1, DuckDB from col0.
  for (const Case& c : cases) {
    Fixture f = scoped("SELECT 1 FROM (VALUES (1, 'a'), (2, 'b')) AS v", c.dialect);
    Resolver r(*f.scopes.root(), empty, false);
    ASSERT_NE(r.source_columns("v"), nullptr) << dialect_name(c.dialect);
    EXPECT_EQ(*r.source_columns("v"), c.names) << dialect_name(c.dialect);
  }
}

TEST(Resolver, GetTableFindsTheOneSourceOrInfers) {
  Schema schema({{"t", {{"a", "INT"}, {"id", "INT"}}}, {"u", {{"b", "INT"}, {"id", "INT"}}}},
                Dialect::Postgres);
  struct Case {
    const char* sql;
    bool infer;
    const char* column;
    const char* table;
  };
  const Case cases[] = {
      {"SELECT 1 FROM t JOIN u ON TRUE", false, "a", "t"},
      {"SELECT 1 FROM t JOIN u ON TRUE", false, "b", "u"},
      {"SELECT 1 FROM t JOIN u ON TRUE", false, "id", ""}, // ambiguous
      {"SELECT 1 FROM t JOIN u ON TRUE", true, "zz", ""},  // every source known
      {"SELECT 1 FROM t JOIN w ON TRUE", true, "zz", "w"}, // the one unknown source
      {"SELECT 1 FROM t JOIN w ON TRUE", false, "zz", ""},
      {"SELECT 1 FROM t JOIN w ON TRUE", true, "a", "t"}, // listed beats inferred
      {"SELECT 1 FROM w JOIN x ON TRUE", true, "zz", ""}, // two unknown sources
  };
  for (const Case& c : cases) {
    Fixture f = scoped(c.sql);
    // An empty string means no single source: the column is ambiguous, listed nowhere, or could be
    // inferred for more than one source.
    Resolver r(*f.scopes.root(), schema, c.infer);
    EXPECT_EQ(r.get_table(c.column), c.table) << c.sql << " / " << c.column;
  }
}

} // namespace
} // namespace vellumark::sql
