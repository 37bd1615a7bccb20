// Calls that spread a struct into one column per field: DuckDB's UNNEST in a select list (through
// lists and nested structs with recursive := true), whatever the item's alias, and Databricks'
// inline and inline_outer in a select list, in FROM and in LATERAL VIEW. Their readers bind to
// the fields.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "sql/scope/struct_fields.hpp"

namespace vellumark::sql {
namespace {

using testing::qualified;

SchemaMapping schema() {
  return {{"events",
           {{"id", "INTEGER"},
            {"payload", "STRUCT(a INTEGER, b STRUCT(c VARCHAR))"},
            {"items", "STRUCT(sku VARCHAR, qty INTEGER)[]"}}}};
}

TEST(StructSpread, ReadersBindToTheSpreadFields) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT a, b FROM (SELECT UNNEST(payload) AS p FROM events) AS x",
       "SELECT x.a AS a, x.b AS b FROM (SELECT UNNEST(events.payload) AS p FROM events AS events) "
       "AS x"},
      {"SELECT * FROM (SELECT id, UNNEST(items, recursive := true) FROM events) AS x",
       "SELECT x.id AS id, x.sku AS sku, x.qty AS qty FROM (SELECT events.id AS id, "
       "UNNEST(events.items, recursive := TRUE) AS _col_1 FROM events AS events) AS x"},
      // A nested struct gives its own fields in its place.
      {"SELECT c FROM (SELECT UNNEST(payload, recursive := true) FROM events) AS x",
       "SELECT x.c AS c FROM (SELECT UNNEST(events.payload, recursive := TRUE) AS _col_0 FROM "
       "events AS events) AS x"},
      // Without recursive, a list of structs gives one column of structs.
      {"SELECT * FROM (SELECT UNNEST(items) AS it FROM events) AS x",
       "SELECT x.it AS it FROM (SELECT UNNEST(events.items) AS it FROM events AS events) AS x"},
  };
  for (const auto& [sql, expected] : cases)
    EXPECT_EQ(qualified(sql, Dialect::DuckDB, schema()), expected) << sql;
}

TEST(StructSpread, DatabricksInlineGivesTheFields) {
  const SchemaMapping databricks = {
      {"events", {{"id", "INT"}, {"items", "ARRAY<STRUCT<sku: STRING, qty: INT>>"}}}};
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT * FROM events LATERAL VIEW inline(items) e",
       "SELECT events.id AS id, events.items AS items, e.sku AS sku, e.qty AS qty FROM events AS "
       "events LATERAL VIEW inline(events.items) e"},
      // A column list names the fields instead.
      {"SELECT * FROM events LATERAL VIEW OUTER inline_outer(items) e AS s, q",
       "SELECT events.id AS id, events.items AS items, e.s AS s, e.q AS q FROM events AS events "
       "LATERAL VIEW OUTER inline_outer(events.items) e AS s, q"},
      {"SELECT i.qty FROM events, inline(events.items) AS i",
       "SELECT i.qty AS qty FROM events AS events, inline(events.items) AS i"},
      {"SELECT * FROM events, inline(events.items) AS i(s, q)",
       "SELECT events.id AS id, events.items AS items, i.s AS s, i.q AS q FROM events AS events, "
       "inline(events.items) AS i(s, q)"},
      // In a select list it takes no single output name: the warehouse wants one per field.
      {"SELECT * FROM (SELECT INLINE_OUTER(items), id FROM events) AS x",
       "SELECT x.sku AS sku, x.qty AS qty, x.id AS id FROM (SELECT INLINE_OUTER(events.items), "
       "events.id AS id FROM events AS events) AS x"},
  };
  for (const auto& [sql, expected] : cases)
    EXPECT_EQ(qualified(sql, Dialect::Databricks, databricks), expected) << sql;
}

TEST(StructSpread, FieldsOfTypeTexts) {
  using Fields = std::optional<std::vector<std::string>>;
  const struct {
    const char* type;
    bool recursive;
    Fields fields;
  } cases[] = {
      {"STRUCT(a INTEGER, b STRUCT(c VARCHAR))", false, Fields({"a", "b"})},
      {"STRUCT(a INTEGER, b STRUCT(c VARCHAR))", true, Fields({"a", "c"})},
      {"STRUCT(a INTEGER, b STRUCT(c VARCHAR)[])[]", true, Fields({"a", "c"})},
      {"STRUCT(a INTEGER)[]", false, std::nullopt}, // one column of structs
      {"INTEGER[]", true, std::nullopt},
      {"STRUCT(a INTEGER", false, std::nullopt}, // does not read as a type
  };
  for (const auto& c : cases)
    EXPECT_EQ(unnest_expanded_fields(c.type, Dialect::DuckDB, c.recursive), c.fields) << c.type;
}

} // namespace
} // namespace vellumark::sql
