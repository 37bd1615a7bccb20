/*
 * conjuncts splits an AND chain into a list of conditions. join_conditions detaches those pieces
 * and rebuilds a single chain, wrapping OR operands through as_operand. and_condition uses
 * join_conditions to add a condition to a WHERE, creating the WHERE node when it is missing, or to
 * another slot.
 */
#include "sql/optimizer/condition_edits.hpp"

#include <algorithm>

#include "sql/syntax/builders.hpp"
#include "sql/syntax/operators.hpp"

namespace vellumark::sql {

std::vector<Node*> conjuncts(Node* condition) {
  if (!condition)
    return {};
  return chain_operands(condition, Kind::And);
}

Node* as_operand(Tree& tree, Node* expression) {
  if (prints_as_unit(expression))
    return expression;
  Node* paren = tree.make(Kind::Paren);
  paren->set(Slot::This, expression);
  return paren;
}

Node* join_conditions(Tree& tree, const std::vector<Node*>& conditions) {
  std::vector<Node*> operands;
  for (Node* c : conditions) {
    // Null entries are skipped, so and_condition can pass an absent current condition and get the
    // new condition alone.
    if (!c)
      continue;
    if (c->parent)
      c->detach();
    // AND binds tighter than OR only; everything else may stand bare.
    operands.push_back(c->kind == Kind::Or ? as_operand(tree, c) : c);
  }
  return make_and(tree, operands);
}

void and_condition(Node* owner, Slot slot, Node* condition) {
  Tree& tree = *owner->owner;
  if (slot == Slot::Where) {
    Node* where = owner->get(Slot::Where);
    if (!where) {
      where = tree.make(Kind::Where);
      owner->set(Slot::Where, where);
    }
    Node* current = where->get(Slot::This);
    where->set(Slot::This, join_conditions(tree, {current, condition}));
    return;
  }
  Node* current = owner->get(slot);
  owner->set(slot, join_conditions(tree, {current, condition}));
}

std::vector<std::string_view> column_tables(Node* expression) {
  std::vector<std::string_view> out;
  for (Node* column : find_all(expression, Kind::Column)) {
    std::string_view table = column->table_name();
    // The linear search keeps each qualifier once, in the order it is first seen.
    if (std::find(out.begin(), out.end(), table) == out.end())
      out.push_back(table);
  }
  return out;
}

} // namespace vellumark::sql
