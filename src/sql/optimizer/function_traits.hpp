// What the rules must know about functions to leave unsafe rewrites alone: which compute over
// groups of rows, which give another value at every call, which return several rows.
#pragma once
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// An aggregate call (by name, not counting one used as a window function).
bool is_aggregate_call(const Node* node);
// A call whose value may change from call to call (random values, ids, clock readings,
// sequences), so that running it once or many times differs.
bool is_nondeterministic_call(const Node* node);
// A call (or UNNEST) that returns several rows for one input row when it stands in a select list.
bool is_set_returning_call(const Node* node);

// Whether the subtree holds a non-deterministic call anywhere.
bool holds_nondeterministic(Node* root);
// Whether a query level computes aggregates: an aggregate call in the select list, HAVING or
// ORDER BY outside windows and nested queries.
bool holds_aggregate(const Node* select);
// Whether a node holds a call of `test` outside nested queries.
bool holds_call_outside_queries(Node* root, bool (*test)(const Node*));

} // namespace vellumark::sql
