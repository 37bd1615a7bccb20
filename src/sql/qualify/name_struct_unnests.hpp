// An UNNEST of structs without an alias (BigQuery) exposes its fields as columns; a generated
// alias lets those columns be bound to it like any other source's.
#pragma once
#include <string>
#include <vector>

#include "sql/scope/schema.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

// `taken` holds the source names in use; generated names are added to it.
void name_struct_unnests(Scope& scope, const Schema& schema, std::vector<std::string>& taken);

} // namespace vellumark::sql
