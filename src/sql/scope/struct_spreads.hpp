// Calls that spread a struct into one column per field (DuckDB's UNNEST(s) and
// UNNEST(list, recursive := true) in a select list; Databricks' inline and inline_outer in a
// select list, in FROM and in LATERAL VIEW): the columns that their readers bind to.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sql/scope/schema.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

// The fields that `call` spreads into, the type of its argument read from the schema's tables
// of `scope`; absent when it is no such call or the type is unknown.
std::optional<std::vector<std::string>> spread_fields(const Node* call, const Scope& scope,
                                                      const Schema& schema, Dialect dialect);

// Whether `call` always spreads into the fields of its array's structs (inline): one output
// name would not fit it, so it takes none.
bool spreads_array_of_structs(const Node* call, Dialect dialect);

// `names` holds the level's output names, one per select item; an item that spreads a struct
// of a known type is replaced by the struct's fields.
void spread_struct_outputs(const Scope& scope, const Schema& schema,
                           std::vector<std::string>& names);

} // namespace vellumark::sql
