/*
 * chain_operands walks a chain with an explicit stack and sees through parentheses via
 * without_parens. It pushes the right operand before the left, so operands come out left to right,
 * each kept as written.
 */
#include "sql/optimizer/conditions.hpp"

namespace vellumark::sql {

Node* without_parens(Node* node) {
  while (node && node->kind == Kind::Paren)
    node = node->get(Slot::This);
  return node;
}

std::vector<Node*> chain_operands(Node* condition, Kind connector) {
  std::vector<Node*> out;
  std::vector<Node*> stack{condition};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    Node* bare = without_parens(n);
    if (bare && bare->kind == connector) {
      stack.push_back(bare->get(Slot::Expression));
      stack.push_back(bare->get(Slot::This));
    } else {
      out.push_back(n);
    }
  }
  return out;
}

} // namespace vellumark::sql
