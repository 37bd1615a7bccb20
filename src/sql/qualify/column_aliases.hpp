// Column-alias removal: the column lists of CTE and derived-table aliases (cte(a, b) AS ...)
// are moved into the queries they rename, which then name their outputs a and b themselves.
#pragma once
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

// For the scope's CTEs, then its derived tables. A list that cannot be moved (the query still
// selects a star, or the list is longer than the select list) stays in place.
void remove_column_aliases(Scope& scope);

} // namespace vellumark::sql
