/*
 * Whole-subtree tests built on the single-call tests of function_traits; each walks the expression
 * with bfs and reports whether any node matches. Most share any_node, which stops at the first
 * hit. contains_aggregate has its own walk because it must not look into windows or nested
 * queries, and is_movable_expression has its own because it combines several tests at each node.
 */
#include "sql/optimizer/expression_traits.hpp"

namespace vellumark::sql {
namespace {

// Once a node matches, the callback returns false for every later node, so found cannot be reset
// and the match is what gets returned.
bool any_node(Node* expression, bool (*test)(const Node*)) {
  bool found = false;
  bfs(expression, [&](Node* n) {
    if (found)
      return false;
    found = test(n);
    return !found;
  });
  return found;
}

} // namespace

bool is_deterministic(Node* expression) {
  return !any_node(expression, is_nondeterministic_call);
}

bool contains_aggregate(Node* expression) {
  // A windowed aggregate (SUM(x) OVER ...) is a window, not an aggregate of the query.
  bool found = false;
  bfs(expression, [&](Node* n) {
    if (found || n->kind == Kind::Window || is_query(n->kind) || n->kind == Kind::Subquery)
      return false;
    found = is_aggregate_call(n);
    return !found;
  });
  return found;
}

bool contains_window(Node* expression) {
  return any_node(expression, [](const Node* n) { return n->kind == Kind::Window; });
}

bool contains_query(Node* expression) {
  return any_node(expression, [](const Node* n) {
    return is_query(n->kind) || n->kind == Kind::Subquery || n->kind == Kind::Exists;
  });
}

bool contains_row_returning(Node* expression) {
  return any_node(expression, is_set_returning_call);
}

// One disallowed node at any depth makes the whole expression immovable; a + RANDOM() fails at the
// RANDOM call, and any nested query fails at its own query node.
bool is_movable_expression(Node* expression) {
  bool movable = true;
  bfs(expression, [&](Node* n) {
    if (!movable)
      return false;
    movable = !is_nondeterministic_call(n) && !is_aggregate_call(n) && !is_set_returning_call(n) &&
              n->kind != Kind::Window && !is_query(n->kind) && n->kind != Kind::Subquery &&
              n->kind != Kind::Exists;
    return movable;
  });
  return movable;
}

} // namespace vellumark::sql
