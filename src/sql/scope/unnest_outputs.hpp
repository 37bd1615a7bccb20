// The columns a query level gives its readers where a select-list UNNEST spreads a struct into
// one column per field (DuckDB: UNNEST(s), UNNEST(list, recursive := true)).
#pragma once
#include <string>
#include <vector>

#include "sql/scope/schema.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

// `names` holds the level's output names, one per select item; an item that spreads a struct
// whose type the schema gives is replaced by the struct's fields.
void spread_unnest_outputs(const Scope& scope, const Schema& schema,
                           std::vector<std::string>& names);

} // namespace vellumark::sql
