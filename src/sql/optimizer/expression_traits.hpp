// What the rewrite rules must know about an expression before they move or copy it: whether it
// gives the same value wherever it is evaluated, and whether it aggregates, windows, reads a
// query or returns rows rather than one value (the single calls: function_traits).
#pragma once
#include "sql/optimizer/function_traits.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// Whole-subtree checks (the node included).
bool is_deterministic(Node* expression);
bool contains_aggregate(Node* expression);
bool contains_window(Node* expression);
bool contains_query(Node* expression);
bool contains_row_returning(Node* expression);

// Safe to copy into another clause of a query: deterministic, no aggregate, window, query or
// row-returning call.
bool is_movable_expression(Node* expression);

} // namespace vellumark::sql
