// Rules that copy an expression into each place that reads it can double a query at every level
// of a chain whose levels read a column more than once. Past a few times the query's own size
// they stop with an OptimizeError, which the caller reports for that query, rather than take
// the machine's memory. Leaving such levels unrewritten would change what the lineage reports.
#pragma once
#include <cstddef>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

class CopyBudget {
public:
  explicit CopyBudget(const Tree& tree);
  // Takes `copies` copies of `node` from the budget; throws OptimizeError when they do not fit.
  void spend(const Node* node, std::size_t copies = 1);

private:
  std::size_t left_;
};

} // namespace vellumark::sql
