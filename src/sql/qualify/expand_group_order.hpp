// GROUP BY and ORDER BY expansion: positions (GROUP BY 1) and references to select-list
// aliases become the expressions they stand for. A bare ORDER BY alias stays: it names an
// output, which every dialect accepts.
#pragma once
#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

// Throws OptimizeError for a position outside the select list.
void expand_group_by(Scope& scope);
void expand_order_by(Scope& scope, Resolver& resolver);

} // namespace vellumark::sql
