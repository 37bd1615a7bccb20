// pushdown_projections: a CTE or derived table keeps only the columns that the queries reading
// it use. A column stays wherever dropping it could change the rows: under DISTINCT, GROUP BY
// ALL, an aggregate without GROUP BY (one row either way only while an aggregate is left), a
// set-returning call, a star, or positions (column lists, ordinals, set operations other than
// UNION ALL). Queries that read the level whole (t.*, a bare row reference, NATURAL JOIN, a
// pivot) keep it whole.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "sql/optimizer/function_traits.hpp"
#include "sql/optimizer/rules.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {
namespace {

using Names = std::unordered_set<std::string>;

struct Usage {
  Names names;
  bool whole = false;
};

bool is_star_item(const Node* item) {
  return item->kind == Kind::Star || (item->kind == Kind::Column && item->get(Slot::This) &&
                                      item->get(Slot::This)->kind == Kind::Star);
}

bool is_ordinal(const Node* n) {
  if (n->kind == Kind::Ordered)
    n = n->get(Slot::This);
  return n && n->kind == Kind::Literal && !n->has(flag::STRING);
}

// Every column of `reader` (its nested levels included, its WITH clause not) that names `source`.
void collect_usage(Scope* reader, const Source& source, Usage& usage) {
  Node* q = reader->expression();
  for (Node* item : q->list(Slot::Expressions))
    usage.whole = usage.whole || item->kind == Kind::Star;
  // A pivot groups by every column it does not name; the PIVOT statement names its columns
  // without a qualifier.
  if (!reader->pivots().empty() || !source.node->list(Slot::Pivots).empty() ||
      q->kind == Kind::PivotQuery)
    usage.whole = true;
  // NATURAL and USING joins match columns by name, those of every source before them included.
  for (Node* join : q->list(Slot::Joins))
    if (join->text.find("NATURAL") != std::string::npos || !join->list(Slot::Using).empty())
      usage.whole = true;
  for (Node* part : q->kids) {
    if (part->slot_in_parent() == Slot::With)
      continue;
    for (Node* column : find_all(part, Kind::Column)) {
      std::string_view table = column->table_name();
      if (table.empty() && column->name() == source.name)
        usage.whole = true; // the row itself (BigQuery, PostgreSQL)
      if (table != source.name)
        continue;
      if (is_star_item(column))
        usage.whole = true;
      else
        usage.names.emplace(column->name());
    }
  }
}

// Whether dropping select items can change the rows of this SELECT.
bool keeps_its_items(const Node* select) {
  if (select->get(Slot::Distinct) || !select->text.empty())
    return true;
  const Node* group = select->get(Slot::Group);
  if (group && group->has(flag::ALL))
    return true;
  if (!group && holds_aggregate(select))
    return true;
  for (const Node* item : select->list(Slot::Expressions))
    if (is_star_item(item))
      return true;
  if (group)
    for (const Node* key : group->list(Slot::Expressions))
      if (is_ordinal(key))
        return true;
  if (const Node* order = select->get(Slot::Order))
    for (const Node* key : order->list(Slot::Expressions))
      if (is_ordinal(key))
        return true;
  return false;
}

// Names the level uses unqualified: references to its own output names (ORDER BY, QUALIFY...).
Names own_references(Node* select) {
  Names out;
  for (Node* column : find_all(select, Kind::Column))
    if (column->table_name().empty())
      out.emplace(column->name());
  return out;
}

// Positions of the items to drop: unused, unreferenced, not set-returning; never all of them.
std::vector<size_t> droppable(Node* select, const Names& used) {
  Names own = own_references(select);
  std::vector<size_t> out;
  auto items = select->list(Slot::Expressions);
  for (size_t i = 0; i < items.size(); ++i) {
    std::string name(items[i]->output_name());
    if (name.empty() || used.count(name) || own.count(name) ||
        holds_call_outside_queries(items[i], is_set_returning_call))
      continue;
    out.push_back(i);
  }
  if (out.size() == items.size())
    out.erase(out.begin());
  return out;
}

void drop_items(Node* select, const std::vector<size_t>& positions) {
  std::vector<Node*> items(select->list(Slot::Expressions).begin(),
                           select->list(Slot::Expressions).end());
  for (size_t i : positions)
    items[i]->detach();
}

// The branches of a UNION ALL chain, or nothing when the level is another set operation.
std::vector<Node*> union_all_branches(Node* q) {
  if (!is_set_operation(q->kind))
    return {};
  for (Node* n = q; is_set_operation(n->kind); n = n->get(Slot::This)) {
    if (n->kind != Kind::Union || !n->has(flag::ALL) || n->has(flag::BY_NAME))
      return {};
    for (Slot s : {Slot::Order, Slot::Limit, Slot::Offset, Slot::Fetch})
      if (n->get(s))
        return {};
    if (n->get(Slot::Expression)->kind != Kind::Select)
      return {};
  }
  std::vector<Node*> branches = set_branches(q);
  for (Node* b : branches)
    if (b->kind != Kind::Select || keeps_its_items(b) ||
        b->list(Slot::Expressions).size() != branches[0]->list(Slot::Expressions).size())
      return {};
  return branches;
}

// The node that names the level (CTE or derived table) and may give it a column list.
Node* naming_node(const Scope& scope) {
  Node* n = scope.expression()->parent;
  while (n && n->kind != Kind::Cte && n->kind != Kind::Subquery)
    n = n->parent;
  return n;
}

void prune(Scope& level, const Usage& usage) {
  Node* named = naming_node(level);
  if (!named)
    return;
  Node* alias = named->get(Slot::Alias);
  if (alias && !alias->list(Slot::Columns).empty())
    return;
  if (named->kind == Kind::Cte && named->parent && named->parent->has(flag::RECURSIVE))
    return;
  Node* q = level.expression();
  if (q->kind == Kind::Select) {
    if (!keeps_its_items(q))
      drop_items(q, droppable(q, usage.names));
    return;
  }
  std::vector<Node*> branches = union_all_branches(q);
  if (branches.empty())
    return;
  // Output names come from the first branch; every branch drops the same positions.
  std::vector<size_t> positions = droppable(branches[0], usage.names);
  for (Node* b : branches) {
    Names own = own_references(b);
    for (size_t i : positions)
      if (own.count(std::string(b->list(Slot::Expressions)[i]->output_name())) ||
          holds_call_outside_queries(b->list(Slot::Expressions)[i], is_set_returning_call))
        return;
  }
  for (Node* b : branches)
    drop_items(b, positions);
}

} // namespace

Node* pushdown_projections(Node* expression, const RuleContext&) {
  ScopeTree scopes = build_scope(expression);
  const auto& order = scopes.scopes();
  // Outer levels first, so that what an outer level drops is no longer asked of inner ones.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Scope* level = *it;
    if (level->kind() != ScopeKind::Cte && level->kind() != ScopeKind::DerivedTable)
      continue;
    Usage usage;
    bool read = false;
    for (Scope* reader : order)
      for (const Source& source : reader->selected_sources())
        if (source.scope == level) {
          read = true;
          collect_usage(reader, source, usage);
        }
    if (read && !usage.whole)
      prune(*level, usage);
  }
  return expression;
}

} // namespace vellumark::sql
