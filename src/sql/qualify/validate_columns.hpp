// Column validation: a qualified tree in which a column names no source, or a column stayed
// without a qualifier. One walk finds the problems; the qualification raises the first, the
// lineage reports them all.
#pragma once
#include <vector>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

struct ColumnProblem {
  enum class Kind { UNRESOLVED_QUALIFIER, UNQUALIFIED };
  Kind kind;
  const Node* column;
  // For an unqualified column: every source's columns are known and none is this one, so it
  // is unknown rather than ambiguous.
  bool listed_nowhere = false;
};

// Per query level, inner levels first: columns whose qualifier names no source (not in a
// correlated subquery, nor beside a PIVOT), then columns left without a qualifier.
std::vector<ColumnProblem> column_problems(Node* root);

// Throws OptimizeError for the first problem.
void validate_columns(Node* root);

} // namespace vellumark::sql
