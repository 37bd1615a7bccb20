// DuckDB's COLUMNS(...) as a select item: COLUMNS(*), COLUMNS('regex') and COLUMNS(['a', 'b'])
// become the source columns they select, in source order, once every source's columns are
// known. Other forms (lambdas, COLUMNS inside expressions) stay as written.
#pragma once
#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

void expand_columns_exprs(Scope& scope, Resolver& resolver);

} // namespace vellumark::sql
