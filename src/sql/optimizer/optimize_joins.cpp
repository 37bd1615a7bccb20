// optimize_joins: a condition of a later inner join that only reads sources up to an earlier
// cross or comma join moves to that join, which becomes an inner join; then joins are written
// in one form (INNER JOIN as JOIN, a JOIN without condition as CROSS JOIN). Conditions never
// cross an outer or other non-inner join, and join order is kept.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/optimizer/conditions.hpp"
#include "sql/optimizer/expression_traits.hpp"
#include "sql/optimizer/join_kinds.hpp"
#include "sql/optimizer/rules.hpp"

namespace vellumark::sql {
namespace {

// The names of the SELECT's sources in order: the FROM item, then one per join.
std::vector<std::string_view> source_names(const Node* select) {
  std::vector<std::string_view> names;
  const Node* from = select->get(Slot::From);
  names.push_back(from && from->get(Slot::This) ? from->get(Slot::This)->alias_or_name() : "");
  for (const Node* join : select->list(Slot::Joins))
    names.push_back(join->get(Slot::This) ? join->get(Slot::This)->alias_or_name() : "");
  return names;
}

// The last source position (0 the FROM item, i + 1 join i) that the condition reads; absent
// when it reads something else (an enclosing query's source, an unqualified column).
std::optional<size_t> last_source(Node* condition, const std::vector<std::string_view>& names) {
  auto tables = column_tables(condition);
  if (tables.empty())
    return std::nullopt;
  size_t last = 0;
  for (std::string_view table : tables) {
    size_t at = names.size();
    for (size_t i = 0; i < names.size(); ++i)
      if (!table.empty() && names[i] == table)
        at = at == names.size() ? i : names.size() + 1; // a name used twice is no answer
    if (at >= names.size())
      return std::nullopt;
    last = std::max(last, at);
  }
  return last;
}

bool reads_source(Node* condition, std::string_view name) {
  for (std::string_view table : column_tables(condition))
    if (table == name)
      return true;
  return false;
}

// Moves conditions of join `later` that belong to the cross join `target` (both join indexes).
void move_conditions(Node* select, size_t target, size_t later,
                     const std::vector<std::string_view>& names) {
  Node* join = select->list(Slot::Joins)[later];
  Node* on = join->get(Slot::On);
  std::vector<Node*> kept;
  std::vector<Node*> moved;
  for (Node* conjunct : conjuncts(on)) {
    auto last = last_source(conjunct, names);
    bool belongs = last && *last == target + 1 && reads_source(conjunct, names[target + 1]) &&
                   is_deterministic(conjunct) && !contains_query(conjunct) &&
                   !contains_window(conjunct) && !contains_aggregate(conjunct);
    (belongs ? moved : kept).push_back(conjunct);
  }
  if (moved.empty() || !accepts_join_condition(select, target))
    return;
  Tree& tree = *select->owner;
  add_join_condition(select, target, join_conditions(tree, moved));
  if (kept.empty()) {
    join->set(Slot::On, nullptr);
    join->text = "CROSS";
  } else {
    join->set(Slot::On, join_conditions(tree, kept));
  }
}

void attach_cross_join_conditions(Node* select) {
  auto names = source_names(select);
  size_t count = select->list(Slot::Joins).size();
  for (size_t target = 0; target < count; ++target) {
    Node* cross = select->list(Slot::Joins)[target];
    JoinType type = join_type(cross);
    if (type != JoinType::Cross && type != JoinType::Comma)
      continue;
    for (size_t later = target + 1; later < count; ++later) {
      Node* join = select->list(Slot::Joins)[later];
      if (!is_inner_like(join_type(join)))
        break;
      if (join_type(join) == JoinType::Inner)
        move_conditions(select, target, later, names);
    }
  }
}

void normalize_join_words(Node* select) {
  for (Node* join : select->list(Slot::Joins)) {
    if (join->text == "INNER")
      join->text.clear();
    if (join_type(join) == JoinType::Cross && !join->has(flag::COMMA))
      join->text = "CROSS";
  }
}

} // namespace

Node* optimize_joins(Node* expression, const RuleContext&) {
  for (Node* select : find_all(expression, Kind::Select)) {
    if (select->list(Slot::Joins).empty())
      continue;
    attach_cross_join_conditions(select);
    normalize_join_words(select);
  }
  return expression;
}

} // namespace vellumark::sql
