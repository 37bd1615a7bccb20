// Alias-reference expansion: a reference to a select-list alias, in the clauses where the
// dialect reads aliases (WHERE, GROUP BY, HAVING, QUALIFY, later select items), becomes the
// aliased expression, so every clause reads source columns only.
#pragma once
#include <cstddef>

#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

// Nodes that alias expansion may copy into one query level before it gives up.
inline constexpr size_t MAX_ALIAS_EXPANSION_NODES = 1000000;

// A copy of `expr` counted against `budget` (nodes still allowed); throws OptimizeError when
// the copy would exceed it, so that repeated copies cannot grow the tree without bound.
Node* copy_within_budget(const Node* expr, Tree& tree, size_t& budget);

// A name that a source lists is a column, not an alias reference (BigQuery's GROUP BY aside).
// Throws OptimizeError when
// the copies would exceed MAX_ALIAS_EXPANSION_NODES.
void expand_alias_refs(Scope& scope, Resolver& resolver);

} // namespace vellumark::sql
