// Each CTE and each derived table of a model becomes a level of the column graph under its own
// name. Names are only unique within one WITH or FROM clause, so a model that reuses a name in
// nested WITHs or derived tables would merge unrelated levels (or form a cycle); renaming them
// apart keeps each WITH and FROM its own scope.
#pragma once
#include <string>
#include <vector>

#include "sql/syntax/ast.hpp"

namespace vellumark::lineage {

struct DerivedLevel {
  std::string name;
  sql::Node* query;
  std::vector<std::string> column_names; // from an alias column list; empty without one
};

// Renames CTEs and derived tables (with every reference to them) so that no two levels share a
// name, and returns the derived tables that are read by name, outermost first. The model's
// relation placeholder `model_name` is never given to a level.
std::vector<DerivedLevel> name_levels_apart(sql::Node* model_ast, const std::string& model_name);

} // namespace vellumark::lineage
