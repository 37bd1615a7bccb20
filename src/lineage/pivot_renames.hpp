// A column list on a PIVOT or UNPIVOT alias renames the clause's outputs by position, so the
// outer query reads pass-through columns under names that only the source's column list can
// trace back. That list is known while qualifying with the catalog, not in the column graph.
#pragma once
#include "sql/scope/schema.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::lineage {

// Rewrites the qualified tree `root` so that each such clause loses its column list and every
// reference to a renamed column reads the clause's own output name instead (projections keep
// their output names through their aliases). Clauses whose outputs are unknown stay as they
// are.
void undo_pivot_renames(sql::Node* root, const sql::SchemaMapping& schema);

} // namespace vellumark::lineage
