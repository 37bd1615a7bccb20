// DuckDB's UNNEST in a select list spreads a struct into one column per field (through lists and
// nested structs with recursive := true), whatever the item's alias: the level's readers bind
// to those fields.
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

TEST(StructUnnest, ReadersBindToTheSpreadFields) {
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

TEST(StructUnnest, FieldsOfTypeTexts) {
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
