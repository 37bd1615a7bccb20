/*
 * Expands joins inside parentheses. First, aliased groups are wrapped as SELECT * derived tables.
 * Then expand_joined_table walks each remaining group left to right, recursing into nested groups
 * through item_columns. It carries a running list of the columns offered so far, with the sources
 * behind each. Every USING column is bound on both sides to those sources, compared through
 * COALESCE where several share it, and recorded in the shared UsingColumnTables. An item with
 * unknown columns makes the running list nullopt.
 */
#include "sql/qualify/joined_tables.hpp"

#include <algorithm>

#include "sql/qualify/natural_join.hpp"
#include "sql/syntax/builders.hpp"
#include "sql/syntax/errors.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::sql {
namespace {

bool contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

const std::vector<std::string>* sources_of(const JoinedColumns& columns, std::string_view name) {
  for (const auto& [c, sources] : columns)
    if (c == name)
      return &sources;
  return nullptr;
}

// Columns of one FROM item. A nested group is expanded first by recursion. A plain source is
// matched to the scope's sources by node identity, and each of its columns is listed under that
// source's name alone. Returns nullopt for a null item, an unmatched node, or a source the
// resolver cannot list.
std::optional<JoinedColumns> item_columns(Node* item, Scope& scope, Resolver& resolver,
                                          UsingColumnTables& tables) {
  if (!item)
    return std::nullopt;
  if (item->kind == Kind::JoinedTable)
    return expand_joined_table(item, scope, resolver, tables);
  for (const Source& s : scope.selected_sources()) {
    if (s.node != item)
      continue;
    const auto* cols = resolver.source_columns(s.name);
    if (!cols)
      return std::nullopt;
    JoinedColumns out;
    for (const std::string& c : *cols)
      out.emplace_back(c, std::vector<std::string>{s.name});
    return out;
  }
  return std::nullopt;
}

// Writes a NATURAL join's shared columns as its USING list; false when none are shared.
bool natural_to_using(Node* join, const JoinedColumns& left, const JoinedColumns& right) {
  std::vector<std::string> right_names;
  for (const auto& entry : right)
    right_names.push_back(entry.first);
  std::vector<std::pair<std::string, std::string>> preceding;
  // Each left column is offered with the first of its sources. For example, k merged from a and b
  // is passed on as (k, a).
  for (const auto& [c, sources] : left)
    preceding.emplace_back(c, sources.front());
  return write_natural_using(join, &right_names, preceding);
}

// (a JOIN b USING (k)) AS j becomes (SELECT * FROM a JOIN b USING (k)) AS j.
void wrap(Node* group) {
  Node* alias = group->get(Slot::Alias);
  Tree& tree = *group->owner;
  Node* sub = tree.make(Kind::Subquery);
  group->replace(sub);
  // ((a JOIN b) JOIN c) AS j: groups inside without an alias are only parentheses around the
  // leading joins, and a FROM that kept them would not read back as the same tree. Their joins
  // come first. (a, b) JOIN c keeps them: a comma binds looser than JOIN.
  std::vector<Node*> levels = {group};
  // Descends through leading groups that have no alias and no pivots, collecting each one as a
  // level. It stops before a group holding comma joins when the level above has joins or laterals.
  // For ((a JOIN b) JOIN c) AS j, levels ends as [outer, inner].
  for (Node* inner = group->get(Slot::This);
       inner->kind == Kind::JoinedTable && inner->get(Slot::Alias) == nullptr &&
       inner->list(Slot::Pivots).empty();
       inner = inner->get(Slot::This)) {
    const bool commas =
        std::any_of(inner->list(Slot::Joins).begin(), inner->list(Slot::Joins).end(),
                    [](const Node* j) { return j->has(flag::COMMA); });
    const Node* outer = levels.back();
    if (commas && (!outer->list(Slot::Joins).empty() || !outer->list(Slot::Laterals).empty()))
      break;
    levels.push_back(inner);
  }
  // The innermost level's base item (a in the example) becomes the FROM of the new select.
  Node* select = make_select_star(tree, levels.back()->get(Slot::This)->detach());
  // Levels are visited innermost first, so the inner joins come before the outer ones: FROM a JOIN
  // b JOIN c.
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    for (Slot s : {Slot::Joins, Slot::Laterals}) {
      std::vector<Node*> items((*level)->list(s).begin(), (*level)->list(s).end());
      for (Node* n : items)
        select->append(s, n->detach());
    }
  }
  sub->set(Slot::This, select);
  // The alias is always present here, because wrap is only called on groups that were found with
  // an alias.
  sub->set(Slot::Alias, alias->detach());
  std::vector<Node*> pivots(group->list(Slot::Pivots).begin(), group->list(Slot::Pivots).end());
  for (Node* p : pivots)
    sub->append(Slot::Pivots, p->detach());
}

} // namespace

// FROM and JOIN items of Select scopes are searched depth-first through nested JoinedTable nodes.
// Wrapping waits until the walk is done, so no node is rewritten while it is still pending.
bool wrap_aliased_joined_tables(const ScopeTree& scopes) {
  // Only FROM items are looked at, so that a query without such groups costs no tree walk.
  std::vector<Node*> pending, aliased;
  for (const Scope* scope : scopes.scopes()) {
    const Node* q = scope->expression();
    if (q->kind != Kind::Select)
      continue;
    if (const Node* from = q->get(Slot::From))
      pending.push_back(from->get(Slot::This));
    for (const Node* join : q->list(Slot::Joins))
      pending.push_back(join->get(Slot::This));
  }
  while (!pending.empty()) {
    Node* item = pending.back();
    pending.pop_back();
    if (!item || item->kind != Kind::JoinedTable)
      continue;
    if (item->get(Slot::Alias))
      aliased.push_back(item);
    pending.push_back(item->get(Slot::This));
    for (const Node* join : item->list(Slot::Joins))
      pending.push_back(join->get(Slot::This));
  }
  for (Node* group : aliased)
    wrap(group);
  return !aliased.empty();
}

// A source belongs to the group when the group is one of its node's ancestors. The output keeps
// the scope's source order.
std::vector<std::string> joined_source_names(const Node* group, const Scope& scope) {
  std::vector<std::string> out;
  for (const Source& s : scope.selected_sources())
    for (const Node* p = s.node; p; p = p->parent)
      if (p == group) {
        out.push_back(s.name);
        break;
      }
  return out;
}

Node* merged_column_ref(Tree& tree, std::string_view column,
                        const std::vector<std::string>& sources) {
  // A column from one source is a plain reference. For example, k over [a, b] becomes
  // COALESCE(a.k, b.k).
  if (sources.size() == 1)
    return make_column_ref(tree, column, sources.front());
  std::vector<Node*> refs;
  for (const std::string& s : sources)
    refs.push_back(make_column_ref(tree, column, s));
  return make_coalesce(tree, refs);
}

void record_using_sources(UsingColumnTables& tables, std::string_view column,
                          const std::vector<std::string>& sources) {
  auto it =
      std::find_if(tables.begin(), tables.end(), [&](const auto& e) { return e.first == column; });
  if (it == tables.end()) {
    tables.emplace_back(std::string(column), sources);
    return;
  }
  // The new sources come first, and earlier ones follow without repeats. Existing [b, c] recorded
  // with [a, b] becomes [a, b, c].
  std::vector<std::string> merged = sources;
  for (const std::string& s : it->second)
    if (!contains(merged, s))
      merged.push_back(s);
  it->second = std::move(merged);
}

std::optional<JoinedColumns> expand_joined_table(Node* group, Scope& scope, Resolver& resolver,
                                                 UsingColumnTables& tables) {
  std::optional<JoinedColumns> left = item_columns(group->get(Slot::This), scope, resolver, tables);
  for (Node* join : group->list(Slot::Joins)) {
    std::optional<JoinedColumns> right =
        item_columns(join->get(Slot::This), scope, resolver, tables);
    // A NATURAL join with both sides known gets its USING list written first, so the code below
    // expands it. If nothing is shared, it stays without USING and is handled as a plain join.
    if (left && right && join->list(Slot::Using).empty() && is_natural_join(join))
      natural_to_using(join, *left, *right);
    // A join without USING appends the right side's columns. Once either side is unknown, the list
    // stays unknown for the rest of the group.
    if (join->list(Slot::Using).empty()) {
      if (left && right)
        left->insert(left->end(), right->begin(), right->end());
      else
        left.reset();
      continue;
    }
    Tree& tree = *join->owner;
    std::vector<Node*> conditions;
    JoinedColumns merged;
    for (Node* entry : join->list(Slot::Using)) {
      std::string name(entry->name());
      const auto* l = left ? sources_of(*left, name) : nullptr;
      const auto* r = right ? sources_of(*right, name) : nullptr;
      // USING (t.col): the left side's column is t's alone
      const std::vector<std::string> named{std::string(entry->table_name())};
      // A qualified entry narrows the left side to the named source, and only if that source
      // offers the column. Otherwise l stays null and the join error follows.
      if (left && !named.front().empty()) {
        l = nullptr;
        for (const auto& [c, sources] : *left)
          if (c == name && contains(sources, named.front()))
            l = &named;
      }
      if (!l || !r)
        throw OptimizeError("Cannot automatically join: " + name + ".");
      conditions.push_back(
          make_eq(tree, merged_column_ref(tree, name, *l), merged_column_ref(tree, name, *r)));
      // The union of the two sides, left first. For example, k from a on the left and from b on
      // the right gives [a, b].
      std::vector<std::string> sources = *l;
      for (const std::string& s : *r)
        if (!contains(sources, s))
          sources.push_back(s);
      record_using_sources(tables, name, sources);
      merged.emplace_back(name, std::move(sources));
    }
    // The merged columns come first, then the rest of each side, as a star lists them.
    for (const JoinedColumns* side : {&*left, &*right})
      for (const auto& entry : *side)
        if (!sources_of(merged, entry.first))
          merged.push_back(entry);
    left = std::move(merged);
    // The USING list gives way to an ON condition: the AND of one equality per USING column.
    join->clear(Slot::Using);
    join->set(Slot::On, make_and(tree, conditions));
  }
  return left;
}

} // namespace vellumark::sql
