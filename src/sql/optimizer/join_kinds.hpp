// What a join does to the rows of the sources before it, read from its words, and the one safe
// way to give a comma or cross join a condition.
#pragma once
#include <cstddef>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

enum class JoinType : uint8_t { Inner, Cross, Comma, Left, Right, Full, Other };

// NATURAL, ASOF, SEMI, ANTI, POSITIONAL and USING joins are Other: no rule moves conditions
// into or across them.
JoinType join_type(const Node* join);
// Inner, cross and comma joins: a filter over their sources may stand in the WHERE or the ON.
bool is_inner_like(JoinType type);
// A filter may cross a later join of this type without changing the rows (inner and left).
bool keeps_rows_filtered(JoinType type);
// Whether the join's source is a plain table or a non-lateral derived table.
bool joins_plain_source(const Node* join);

// Whether add_join_condition would take a condition for join `index`.
bool accepts_join_condition(const Node* select, size_t index);
// Gives join `index` of `select` (inner, cross or comma) the extra condition; a comma or cross
// join becomes an inner join, and comma joins before it become CROSS JOINs so that the
// condition sees every source before it. Returns false and changes nothing when the join or an
// earlier comma join cannot take that form.
bool add_join_condition(Node* select, size_t index, Node* condition);

} // namespace vellumark::sql
