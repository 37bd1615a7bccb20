// Qualification of DuckDB's PIVOT and UNPIVOT statements. Their ON, USING and GROUP BY take no
// qualifiers, so their columns stay as written (the statement's one source provides them all);
// with the source's columns known, ON COLUMNS(...) becomes the columns it selects and a PIVOT
// without GROUP BY gains the row keys it groups by implicitly, so its output names are known.
#pragma once
#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

void qualify_pivot_statement(Scope& scope, Resolver& resolver);

} // namespace vellumark::sql
