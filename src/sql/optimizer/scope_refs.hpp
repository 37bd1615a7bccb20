// Questions about query levels that the rules which move levels around share: which levels
// lie under one, whether a level reads only its own sources, and which names are in use.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sql/scope/scope.hpp"

namespace vellumark::sql {

// The level and every level nested in it (CTEs, derived tables, subqueries, set branches).
std::vector<Scope*> scope_subtree(Scope* scope);
// Whether every column of the level and its nested levels reads a source inside the level:
// no correlated or lateral reference leaves it, and no column is left unqualified.
bool reads_only_own_sources(Scope* scope);

// Names compared the way the dialects' case folding can meet them: lower-cased.
std::string name_key(std::string_view name);
// Lower-cased names of every table reference and CTE in the tree.
std::set<std::string> relation_names(Node* root);
// Lower-cased names of every table, CTE, source alias and column qualifier in the tree.
std::set<std::string> names_in_use(Node* root);
// `base`, or `base_2`, `base_3`, ... the first one not in `taken`; the result joins `taken`.
std::string fresh_name(std::string_view base, std::set<std::string>& taken);

} // namespace vellumark::sql
