// Output naming: every select item under an explicit name (a column keeps its own name, any
// other expression is named _col_N by its position), so that enclosing queries and the column
// graph can refer to every output.
#pragma once
#include <string>

#include "sql/scope/scope.hpp"

namespace vellumark::sql {

void name_outputs(Scope& scope);
// _col_N in the dialect's case.
std::string generated_output_name(size_t position, Dialect dialect);

} // namespace vellumark::sql
