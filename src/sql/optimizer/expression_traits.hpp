// What the rewrite rules must know about an expression before they move or copy it: whether it
// gives the same value wherever it is evaluated, and whether it aggregates, windows, reads a
// query or returns rows rather than one value.
#pragma once
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// Calls whose value changes from row to row or run to run (RAND, UUID, NOW and the like).
bool is_nondeterministic_call(const Node* node);
bool is_aggregate_call(const Node* node);
// Calls that return rows in a select list (UNNEST, EXPLODE, GENERATE_SERIES and the like).
bool is_row_returning_call(const Node* node);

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
