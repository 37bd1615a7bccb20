// optimize_joins: a cross or comma join that a condition of a later inner join links to the
// sources before it becomes an inner join on that condition, and joins are put in an order in
// which each comes after the sources its condition reads; then joins are written in one form
// (INNER JOIN as JOIN, a JOIN without condition as CROSS JOIN). Conditions never cross an outer
// or other non-inner join, and joins are reordered only where all of them are inner.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/optimizer/condition_edits.hpp"
#include "sql/optimizer/expression_traits.hpp"
#include "sql/optimizer/join_kinds.hpp"
#include "sql/optimizer/rules.hpp"

namespace vellumark::sql {
namespace {

// One SELECT's sources by position: 0 the FROM item, i + 1 join i.
struct Sources {
  Node* select;
  std::vector<std::string_view> names;

  explicit Sources(Node* s) : select(s) {
    const Node* from = select->get(Slot::From);
    names.push_back(from && from->get(Slot::This) ? from->get(Slot::This)->alias_or_name() : "");
    for (const Node* join : select->list(Slot::Joins))
      names.push_back(join->get(Slot::This) ? join->get(Slot::This)->alias_or_name() : "");
  }

  Node* join(size_t index) const { return select->list(Slot::Joins)[index]; }
  size_t joins() const { return names.size() - 1; }

  // The position of a name used by exactly one source.
  std::optional<size_t> position(std::string_view table) const {
    if (table.empty() || std::count(names.begin(), names.end(), table) != 1)
      return std::nullopt;
    return static_cast<size_t>(std::find(names.begin(), names.end(), table) - names.begin());
  }

  // The positions a condition reads; absent when it reads a name of no single source here.
  std::optional<std::vector<size_t>> read_by(Node* condition) const {
    std::vector<size_t> out;
    for (std::string_view table : column_tables(condition)) {
      auto at = position(table);
      if (!at)
        return std::nullopt;
      out.push_back(*at);
    }
    return out;
  }

  // The positions other than `own` that a condition reads; names of no source here (an
  // enclosing query's) are no dependency.
  std::vector<size_t> needed_by(Node* condition, size_t own) const {
    std::vector<size_t> out;
    for (std::string_view table : column_tables(condition))
      if (auto at = position(table); at && *at != own)
        out.push_back(*at);
    return out;
  }

  // Per join, the other positions its condition reads.
  std::vector<std::vector<size_t>> dependencies() const {
    std::vector<std::vector<size_t>> deps(joins());
    for (size_t i = 0; i < joins(); ++i)
      deps[i] = needed_by(join(i)->get(Slot::On), i + 1);
    return deps;
  }
};

// The joins in their order where possible, each after every source its condition reads;
// absent when conditions read each other in a cycle.
std::optional<std::vector<size_t>> dependency_order(const std::vector<std::vector<size_t>>& deps) {
  std::vector<bool> placed(deps.size() + 1, false);
  placed[0] = true;
  std::vector<size_t> order;
  std::vector<size_t> waiting(deps.size());
  for (size_t i = 0; i < deps.size(); ++i)
    waiting[i] = i;
  while (!waiting.empty()) {
    auto ready = std::find_if(waiting.begin(), waiting.end(), [&](size_t j) {
      return std::all_of(deps[j].begin(), deps[j].end(), [&](size_t p) { return placed[p]; });
    });
    if (ready == waiting.end())
      return std::nullopt;
    order.push_back(*ready);
    placed[*ready + 1] = true;
    waiting.erase(ready);
  }
  return order;
}

// A derived table that reads none of the enclosing SELECT's sources (a lateral one would).
bool self_contained(Node* subquery, const Sources& sources) {
  std::vector<std::string_view> inner;
  for (Node* n : find_all(subquery->get(Slot::This), {Kind::Table, Kind::Subquery}))
    inner.push_back(n->alias_or_name());
  for (Node* column : find_all(subquery->get(Slot::This), Kind::Column)) {
    std::string_view table = column->table_name();
    if (std::find(inner.begin(), inner.end(), table) == inner.end() &&
        std::find(sources.names.begin(), sources.names.end(), table) != sources.names.end())
      return false;
  }
  return true;
}

// Joins may change places: all inner, over plain tables and self-contained derived tables,
// and no bare star whose columns would come out in another order.
bool reorderable(const Sources& sources) {
  Node* select = sources.select;
  if (!select->list(Slot::Laterals).empty())
    return false;
  for (Node* item : select->list(Slot::Expressions))
    if (item->kind == Kind::Star)
      return false;
  std::vector<Node*> items;
  if (Node* from = select->get(Slot::From))
    items.push_back(from->get(Slot::This));
  for (size_t i = 0; i < sources.joins(); ++i) {
    if (!is_inner_like(join_type(sources.join(i))))
      return false;
    items.push_back(sources.join(i)->get(Slot::This));
  }
  for (Node* item : items) {
    if (!item)
      return false;
    bool plain = item->kind == Kind::Table ||
                 (item->kind == Kind::Subquery && item->get(Slot::This) &&
                  is_query(item->get(Slot::This)->kind) && self_contained(item, sources));
    if (!plain)
      return false;
  }
  return true;
}

// Moves the conditions of join `later` that link the cross join `target` to the sources
// before it into the cross join. Where none does and joins may be reordered, conditions that
// link it to `later` itself move instead, provided `later` keeps a condition of its own and
// the cross join can then follow it.
void link_cross_join(const Sources& sources, size_t target, size_t later, bool reorder) {
  Node* join = sources.join(later);
  auto parts = conjuncts(join->get(Slot::On));
  auto linking = [&](size_t limit) {
    std::vector<Node*> moved;
    for (Node* conjunct : parts) {
      auto read = sources.read_by(conjunct);
      if (read && !read->empty() && is_movable_expression(conjunct) &&
          std::find(read->begin(), read->end(), target + 1) != read->end() &&
          *std::max_element(read->begin(), read->end()) <= limit)
        moved.push_back(conjunct);
    }
    return moved;
  };
  std::vector<Node*> moved = linking(target + 1);
  bool behind = moved.empty() && reorder;
  if (behind)
    moved = linking(later + 1);
  std::vector<Node*> kept;
  for (Node* conjunct : parts)
    if (std::find(moved.begin(), moved.end(), conjunct) == moved.end())
      kept.push_back(conjunct);
  if (moved.empty() || !accepts_join_condition(sources.select, target))
    return;
  if (behind) {
    if (kept.empty())
      return;
    auto deps = sources.dependencies();
    deps[later].clear();
    for (Node* conjunct : kept)
      for (size_t p : sources.needed_by(conjunct, later + 1))
        deps[later].push_back(p);
    for (Node* conjunct : moved)
      for (size_t p : sources.needed_by(conjunct, target + 1))
        deps[target].push_back(p);
    if (!dependency_order(deps))
      return;
  }
  Tree& tree = *sources.select->owner;
  add_join_condition(sources.select, target, join_conditions(tree, moved));
  if (kept.empty()) {
    join->set(Slot::On, nullptr);
    join->text = "CROSS";
  } else {
    join->set(Slot::On, join_conditions(tree, kept));
  }
}

void link_cross_joins(Node* select) {
  Sources sources(select);
  bool reorder = reorderable(sources);
  for (size_t target = 0; target < sources.joins(); ++target) {
    JoinType type = join_type(sources.join(target));
    if (type != JoinType::Cross && type != JoinType::Comma)
      continue;
    for (size_t later = target + 1; later < sources.joins(); ++later) {
      if (!is_inner_like(join_type(sources.join(later))))
        break;
      if (join_type(sources.join(later)) == JoinType::Inner)
        link_cross_join(sources, target, later, reorder);
    }
  }
  if (!reorder)
    return;
  auto order = dependency_order(sources.dependencies());
  if (!order || std::is_sorted(order->begin(), order->end()))
    return;
  // Joins that change places are written out: a comma would change what their ON can see.
  std::vector<Node*> joins(select->list(Slot::Joins).begin(), select->list(Slot::Joins).end());
  for (Node* join : joins)
    if (join->has(flag::COMMA)) {
      join->flags &= ~flag::COMMA;
      join->text = "CROSS";
    }
  select->clear(Slot::Joins);
  for (size_t i : *order)
    select->append(Slot::Joins, joins[i]);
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
    link_cross_joins(select);
    normalize_join_words(select);
  }
  return expression;
}

} // namespace vellumark::sql
