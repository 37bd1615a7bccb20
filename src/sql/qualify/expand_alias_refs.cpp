#include "sql/qualify/expand_alias_refs.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sql/syntax/errors.hpp"
#include "sql/syntax/operators.hpp"

namespace vellumark::sql {
namespace {

struct Top {
  Node* node;
  Slot slot;
  long index; // position among the select items, -1 for clauses
};

// Each column of `columns` with the child of `select` that holds it (its select item or
// clause); one walk per child rather than one ancestor walk per column.
std::unordered_map<Node*, Top> tops_of(Node* select, const std::vector<Node*>& columns) {
  std::unordered_set<Node*> wanted(columns.begin(), columns.end());
  std::unordered_map<Node*, Top> out;
  long item = 0;
  for (size_t i = 0; i < select->kids.size(); ++i) {
    Node* top_node = select->kids[i];
    Slot slot = select->kid_slots[i];
    Top top{top_node, slot, slot == Slot::Expressions ? item++ : -1};
    std::vector<Node*> stack{top_node};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      if (wanted.count(n))
        out.emplace(n, top);
      for (Node* k : n->kids)
        if (!is_query(k->kind) && k->kind != Kind::Cte && k->kind != Kind::With)
          stack.push_back(k);
    }
  }
  return out;
}

} // namespace

Node* copy_within_budget(const Node* expr, Tree& tree, size_t& budget) {
  size_t size = count_nodes(expr, budget + 1);
  if (size > budget)
    throw OptimizeError("References expand too far to qualify");
  budget -= size;
  return deep_copy(expr, tree);
}

void expand_alias_refs(Scope& scope, Resolver& resolver) {
  Node* select = scope.expression();
  if (select->kind != Kind::Select)
    return;
  Tree& tree = *select->owner;
  std::vector<Node*> items(select->list(Slot::Expressions).begin(),
                           select->list(Slot::Expressions).end());
  // Alias name to the item index that defines it; a name given twice is ambiguous (-1).
  std::unordered_map<std::string, long> aliases;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i]->kind != Kind::Alias)
      continue;
    auto [it, fresh] = aliases.emplace(std::string(items[i]->alias()), static_cast<long>(i));
    if (!fresh)
      it->second = -1;
  }
  if (aliases.empty())
    return;
  auto lookup = [&](std::string_view name) -> long {
    auto it = aliases.find(std::string(name));
    return it == aliases.end() ? -1 : it->second;
  };
  // An item cannot read its own alias: `amount + 1 AS amount` shows that the sources hold
  // amount even when their columns are unknown.
  std::unordered_set<std::string> read_by_own_item;
  auto is_source_column = [&](std::string_view name) {
    if (read_by_own_item.count(std::string(name)))
      return true;
    for (const Source& s : scope.selected_sources())
      if (resolver.lists(s.name, name))
        return true;
    return false;
  };
  const AliasRefs& refs = dialect_spec(tree.dialect()).alias_refs;
  // Whether the warehouse reads an alias at this place of the query.
  auto reads_alias = [&](Slot slot, const Node* c) {
    switch (slot) {
    case Slot::Expressions:
      return refs.select_list;
    case Slot::Where:
      return refs.where;
    case Slot::Group:
      return refs.group_by && (!refs.group_by_bare_only || c->parent->kind == Kind::Group);
    case Slot::Having:
      return refs.having;
    case Slot::Qualify:
      return refs.qualify;
    default:
      return false;
    }
  };

  std::vector<Node*> columns(scope.columns().begin(), scope.columns().end());
  std::unordered_map<Node*, Top> tops = tops_of(select, columns);
  for (Node* c : columns) {
    auto top = tops.find(c);
    if (top == tops.end() || top->second.index < 0 || !c->table_name().empty())
      continue;
    const Node* item = items[static_cast<size_t>(top->second.index)];
    if (item->kind == Kind::Alias && item->alias() == c->name())
      read_by_own_item.emplace(c->name());
  }
  // Items first and in item order, so that a later item copies an earlier one already
  // expanded.
  auto item_index = [&](Node* c) {
    auto it = tops.find(c);
    return it == tops.end() ? -1 : it->second.index;
  };
  std::stable_sort(columns.begin(), columns.end(),
                   [&](Node* a, Node* b) { return item_index(a) < item_index(b); });
  bool changed = false;
  size_t budget = MAX_ALIAS_EXPANSION_NODES;
  for (int pass = 0; pass < 2; ++pass) {
    for (Node* c : columns) {
      if (!c->parent || !c->table_name().empty())
        continue;
      auto found = tops.find(c);
      if (found == tops.end())
        continue;
      const Top& top = found->second;
      Slot slot = top.slot;
      bool in_item = slot == Slot::Expressions;
      if ((pass == 0) != in_item)
        continue;
      if (!reads_alias(slot, c))
        continue;
      long idx = lookup(c->name());
      if (idx < 0 || (in_item && top.index <= idx))
        continue;
      bool alias_first = slot == Slot::Group && refs.group_by_alias_first;
      if (!alias_first && is_source_column(c->name()))
        continue;
      Node* expr = items[static_cast<size_t>(idx)]->get(Slot::This);
      if (!expr)
        continue;
      // A number in GROUP BY would be read as a position.
      if (slot == Slot::Group && expr->kind == Kind::Literal)
        continue;
      // INTERVAL r with no unit has no written form for an amount such as +x.
      if (c->parent->kind == Kind::Interval && !c->parent->get(Slot::Unit) &&
          !prints_as_interval_amount(expr))
        continue;
      if (expr->kind == Kind::Column && expr->table_name().empty() && expr->name() == c->name())
        continue;
      // Chained aliases (b = a + a, c = b + b, ...) grow the tree with every copy.
      c->replace(copy_within_budget(expr, tree, budget));
      changed = true;
    }
  }
  if (changed)
    scope.clear_cache();
}

} // namespace vellumark::sql
