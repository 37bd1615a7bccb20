// A model's tree cut into the query levels whose output columns the column graph names: each
// CTE and each set-operation branch on its own, and the main query under the model's relation
// placeholder; then table aliases rewritten to the tables' names, so that a column says which
// relation it reads.
#pragma once
#include <string>
#include <vector>

#include "lineage/column_graph.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::lineage {

// CTEs in breadth-first order (nested ones after the CTE that holds them), then the main query,
// then the derived tables that the optimiser left in place, under their aliases. Levels that
// share a name are renamed apart first.
// A set operation, wherever its operands are parenthesised set operations themselves, gives
// one source per select branch, all under the same name. CTEs and WITH clauses are detached
// from `model_ast`, which is changed in place.
std::vector<ModelSource> model_sources(sql::Node* model_ast, const std::string& model_name);

// In each source: a column qualified by a table's alias is qualified by the table's name
// instead, and the alias becomes the name. The qualifier is resolved where the column stands,
// so a qualifier naming a CTE (or an earlier source) keeps its meaning even where a table in a
// subquery carries the same alias.
void rewrite_aliases(const std::vector<ModelSource>& sources);

} // namespace vellumark::lineage
