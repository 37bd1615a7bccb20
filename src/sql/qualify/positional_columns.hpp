// Positional column references ($1, t.$2 in Snowflake): each becomes the column it names, so
// that it binds and reads through CTEs like any other column. A select item keeps the name
// the warehouse gives it ("$1").
#pragma once
#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

// References whose source (the qualifier's, or the level's only source) has known columns.
void expand_positional_columns(Scope& scope, Resolver& resolver);

} // namespace vellumark::sql
