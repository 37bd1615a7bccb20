// Moving conditions: AND chains as lists of conditions and back, one conjunct at a time.
#pragma once
#include <string_view>
#include <vector>

#include "sql/optimizer/conditions.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// The conjuncts of a condition, left to right, looking through parentheses around AND chains.
std::vector<Node*> conjuncts(Node* condition);
// The conditions joined by AND (nullptr for none); operands that bind looser than AND are
// parenthesised so that the printed text reads back as the same tree.
Node* join_conditions(Tree& tree, const std::vector<Node*>& conditions);
// `expression`, parenthesised when it stands in another expression's place and is an operator
// that could bind differently there.
Node* as_operand(Tree& tree, Node* expression);
// Appends a condition to the WHERE of a SELECT (or to a join's ON with `slot` On).
void and_condition(Node* owner, Slot slot, Node* condition);
// The table qualifiers of the columns in `expression` ("" for an unqualified column), each once.
std::vector<std::string_view> column_tables(Node* expression);

} // namespace vellumark::sql
