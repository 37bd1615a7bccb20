#include "sql/optimizer/copy_budget.hpp"

#include <algorithm>

#include "sql/syntax/errors.hpp"

namespace vellumark::sql {
namespace {

// Nodes the copies may add: this many times the tree, and at least the floor.
constexpr std::size_t FACTOR = 8;
constexpr std::size_t FLOOR = 50000;

} // namespace

CopyBudget::CopyBudget(const Tree& tree) : left_(std::max(FLOOR, FACTOR * tree.size())) {}

void CopyBudget::spend(const Node* node, std::size_t copies) {
  if (copies == 0)
    return;
  const std::size_t nodes = count_nodes(node, left_ / copies + 1) * copies;
  if (nodes > left_)
    throw OptimizeError("Query levels read their columns so often that rewriting them grows "
                        "too large to analyse");
  left_ -= nodes;
}

} // namespace vellumark::sql
