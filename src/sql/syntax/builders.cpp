/*
 * Builds small subtrees inside the given tree: each builder calls tree.make and attaches kids with
 * set for a single slot or append for a list slot. Binary operators carry the left operand in This
 * and the right in Expression. make_eq and make_and build through make_binary. Names become
 * Identifier nodes through make_identifier, and nodes passed in are attached as given.
 */
#include "sql/syntax/builders.hpp"

namespace vellumark::sql {

Node* make_identifier(Tree& tree, std::string_view name, bool quoted) {
  return tree.make(Kind::Identifier, std::string(name), quoted ? flag::QUOTED : 0);
}

Node* make_column(Tree& tree, std::string_view name, std::string_view table, bool quoted) {
  Node* c = tree.make(Kind::Column);
  if (!table.empty())
    c->set(Slot::Table, make_identifier(tree, table, quoted));
  // The name "*" becomes a Star node, not an identifier. The quoted flag applies to both the table
  // and the name identifiers.
  c->set(Slot::This, name == "*" ? make_star(tree) : make_identifier(tree, name, quoted));
  return c;
}

Node* make_binary(Tree& tree, Kind kind, Node* left, Node* right) {
  Node* n = tree.make(kind);
  n->set(Slot::This, left);
  n->set(Slot::Expression, right);
  return n;
}

Node* make_unary(Tree& tree, Kind kind, Node* operand) {
  Node* n = tree.make(kind);
  n->set(Slot::This, operand);
  return n;
}

Node* make_eq(Tree& tree, Node* left, Node* right) {
  return make_binary(tree, Kind::Eq, left, right);
}

Node* make_and(Tree& tree, const std::vector<Node*>& conditions) {
  Node* acc = nullptr;
  // Null conditions are skipped. For example, {a, nullptr, b, c} gives And(And(a, b), c), a single
  // condition is returned with no And node, and all nulls give nullptr.
  for (Node* c : conditions) {
    if (!c)
      continue;
    acc = acc ? make_binary(tree, Kind::And, acc, c) : c;
  }
  return acc;
}

Node* make_function(Tree& tree, std::string_view name, const std::vector<Node*>& args) {
  Node* f = tree.make(Kind::Function, std::string(name));
  // Arguments are appended to the Args list in the order given.
  for (Node* a : args)
    f->append(Slot::Args, a);
  return f;
}

Node* make_coalesce(Tree& tree, const std::vector<Node*>& args) {
  return make_function(tree, "COALESCE", args);
}

Node* make_alias(Tree& tree, Node* expr, std::string_view name, bool quoted) {
  Node* a = tree.make(Kind::Alias);
  a->set(Slot::This, expr);
  a->set(Slot::Alias, make_identifier(tree, name, quoted));
  return a;
}

Node* make_table_alias(Tree& tree, std::string_view name,
                       const std::vector<std::string_view>& columns) {
  Node* a = tree.make(Kind::TableAlias);
  // The alias name and the column names are always made unquoted.
  a->set(Slot::This, make_identifier(tree, name));
  for (std::string_view c : columns)
    a->append(Slot::Columns, make_identifier(tree, c));
  return a;
}

Node* make_star(Tree& tree) {
  return tree.make(Kind::Star);
}

Node* make_select_star(Tree& tree, Node* source) {
  Node* select = tree.make(Kind::Select);
  select->append(Slot::Expressions, make_star(tree));
  Node* from = tree.make(Kind::From);
  from->set(Slot::This, source);
  select->set(Slot::From, from);
  return select;
}

Node* make_number(Tree& tree, std::string_view digits) {
  // The digits are stored as the literal's text unchecked.
  return tree.make(Kind::Literal, std::string(digits));
}

} // namespace vellumark::sql
