// Output naming: every select item under an explicit name (a column keeps its own name, any
// other expression is named _col_N by its position), so that enclosing queries and the column
// graph can refer to every output.
#pragma once
#include <string>

#include "sql/scope/scope.hpp"

namespace vellumark::sql {

void name_outputs(Scope& scope);

} // namespace vellumark::sql
