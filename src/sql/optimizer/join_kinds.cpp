/*
 * Classifies a join node by its comma flag, its USING list and the exact words of its text, and
 * uses that class to decide when an extra condition may be attached. add_join_condition first
 * checks accepts_join_condition. It then rewrites comma joins into explicit forms and merges the
 * condition into the ON with and_condition.
 */
#include "sql/optimizer/join_kinds.hpp"

#include "sql/optimizer/condition_edits.hpp"

namespace vellumark::sql {

JoinType join_type(const Node* join) {
  if (join->has(flag::COMMA))
    return JoinType::Comma;
  // USING is checked before the words, so LEFT JOIN ... USING (id) is Other, not Left.
  if (!join->list(Slot::Using).empty())
    return JoinType::Other;
  // Words match only as stored, so any other form, such as NATURAL LEFT, falls to Other. A bare
  // JOIN without an ON counts as Cross.
  const std::string& words = join->text;
  if (words.empty() || words == "INNER")
    return join->get(Slot::On) ? JoinType::Inner : JoinType::Cross;
  if (words == "CROSS")
    return JoinType::Cross;
  if (words == "LEFT" || words == "LEFT OUTER")
    return JoinType::Left;
  if (words == "RIGHT" || words == "RIGHT OUTER")
    return JoinType::Right;
  if (words == "FULL" || words == "FULL OUTER")
    return JoinType::Full;
  return JoinType::Other;
}

bool is_inner_like(JoinType type) {
  return type == JoinType::Inner || type == JoinType::Cross || type == JoinType::Comma;
}

bool keeps_rows_filtered(JoinType type) {
  return is_inner_like(type) || type == JoinType::Left;
}

bool joins_plain_source(const Node* join) {
  const Node* source = join->get(Slot::This);
  if (!source)
    return false;
  if (source->kind == Kind::Table)
    return true;
  // LATERAL (...) parses as a Lateral node; a plain derived table is a Subquery.
  return source->kind == Kind::Subquery && source->get(Slot::This) &&
         is_query(source->get(Slot::This)->kind);
}

bool accepts_join_condition(const Node* select, size_t index) {
  auto joins = select->list(Slot::Joins);
  if (index >= joins.size())
    return false;
  const Node* join = joins[index];
  JoinType type = join_type(join);
  if (type == JoinType::Inner)
    return true;
  if (!is_inner_like(type) || !joins_plain_source(join))
    return false;
  // An earlier comma join whose source is not plain blocks the rewrite, because it too would have
  // to become a CROSS JOIN.
  for (size_t i = 0; i < index; ++i)
    if (joins[i]->has(flag::COMMA) && !joins_plain_source(joins[i]))
      return false;
  return true;
}

bool add_join_condition(Node* select, size_t index, Node* condition) {
  if (!accepts_join_condition(select, index))
    return false;
  auto joins = select->list(Slot::Joins);
  Node* join = joins[index];
  // FROM a, b, c given a condition for c (index 1) becomes FROM a CROSS JOIN b JOIN c ON
  // condition. An Inner join already has an ON and keeps its form.
  if (join_type(join) != JoinType::Inner) {
    for (size_t i = 0; i < index; ++i)
      if (joins[i]->has(flag::COMMA)) {
        joins[i]->flags &= ~flag::COMMA;
        joins[i]->text = "CROSS";
      }
    join->flags &= ~flag::COMMA;
    join->text.clear();
  }
  and_condition(join, Slot::On, condition);
  return true;
}

} // namespace vellumark::sql
