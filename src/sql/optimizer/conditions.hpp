// Boolean conditions as the rules read them: chains of AND or OR, however parenthesised.
#pragma once
#include <vector>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// The operands of a chain of `connector` (Kind::And or Kind::Or) starting at `condition`, left to
// right, each as written; parentheses around a link of the chain are seen through. A condition
// that is no such chain is its own single operand. Iterative: chains are long and left-deep.
std::vector<Node*> chain_operands(Node* condition, Kind connector);

// The node under any parentheses.
Node* without_parens(Node* node);

} // namespace vellumark::sql
