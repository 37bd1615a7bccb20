// DuckDB's COLUMNS(...): COLUMNS(*), COLUMNS(* EXCLUDE (...)), COLUMNS('regex') and
// COLUMNS(['a', 'b']) select source columns, in source order, once every source's columns are
// known. A select item holding them is copied once per column (named after it, or after the
// item's alias); *COLUMNS(...) in a call becomes its arguments. Lambdas stay as written.
#pragma once
#include <functional>
#include <string>

#include "sql/scope/pivot_columns.hpp"
#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

// Which column names COLUMNS(arg) selects; empty when that cannot be told without the data.
std::function<bool(const std::string&)> columns_matcher(const Node* arg);

void expand_columns_exprs(Scope& scope, Resolver& resolver);

} // namespace vellumark::sql
