/*
 * Moves the column list of a CTE or derived-table alias into the query it renames.
 * remove_column_aliases finds each such alias and hands it to move_list. move_list refuses BY NAME
 * set operations, and any branch that is not a Select or has a star among its renamed outputs. It
 * then checks every branch before renaming any, so the query is either renamed in full or left
 * unchanged. rename_outputs aliases the first N outputs and makes matching bare ORDER BY columns
 * follow, then the list is cleared.
 */
#include "sql/qualify/column_aliases.hpp"

#include "sql/syntax/builders.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::sql {
namespace {

// Only the first count items are checked, and items past them are ignored. With list (a, b),
// SELECT x, y, * passes but SELECT x, * fails.
bool renamable(Node* select, size_t count) {
  auto items = select->list(Slot::Expressions);
  if (items.size() < count)
    return false;
  for (size_t i = 0; i < count; ++i) {
    Node* p = items[i];
    if (p->kind == Kind::Star)
      return false;
    if (p->kind == Kind::Column && p->get(Slot::This) && p->get(Slot::This)->kind == Kind::Star)
      return false;
  }
  return true;
}

void rename_outputs(Node* select, std::span<Node* const> names) {
  Tree& tree = *select->owner;
  // The items are copied before replace wraps any of them in an Alias.
  std::vector<Node*> items(select->list(Slot::Expressions).begin(),
                           select->list(Slot::Expressions).end());
  Node* order = select->get(Slot::Order);
  for (size_t i = 0; i < names.size(); ++i) {
    Node* p = items[i];
    // Only an existing Alias supplies an old name. For SELECT x AS y ... ORDER BY y with list (z),
    // the alias becomes z and the ORDER BY y becomes z.
    std::string old_name(p->kind == Kind::Alias ? p->alias() : std::string_view{});
    Node* id = make_identifier(tree, names[i]->text, names[i]->has(flag::QUOTED));
    if (p->kind == Kind::Alias) {
      p->set(Slot::Alias, id);
    } else {
      Node* a = tree.make(Kind::Alias);
      p->replace(a);
      a->set(Slot::This, p);
      a->set(Slot::Alias, id);
    }
    // A bare ORDER BY item that named the old output follows the rename.
    if (order && !old_name.empty()) {
      for (Node* ordered : order->list(Slot::Expressions)) {
        Node* c = ordered->get(Slot::This);
        if (c && c->kind == Kind::Column && c->table_name().empty() && c->name() == old_name)
          c->set(Slot::This, make_identifier(tree, names[i]->text, names[i]->has(flag::QUOTED)));
      }
    }
  }
}

// Renaming each branch by position would pair different columns once names decide the match.
bool matches_by_name(const Node* query) {
  // Walks nested set operations iteratively; any node that is not a set operation ends its branch.
  std::vector<const Node*> stack{query};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (!n || !is_set_operation(n->kind))
      continue;
    if (n->has(flag::BY_NAME))
      return true;
    stack.push_back(n->get(Slot::This));
    stack.push_back(n->get(Slot::Expression));
  }
  return false;
}

// Moves the alias's column list into `query`; false when it cannot.
bool move_list(Node* alias, Node* query) {
  if (!alias || alias->kind != Kind::TableAlias || !query)
    return false;
  auto names = alias->list(Slot::Columns);
  if (names.empty())
    return false;
  std::vector<Node*> selects;
  if (matches_by_name(query))
    return false;
  if (is_set_operation(query->kind)) {
    selects = set_branches(query);
  } else {
    selects.push_back(query);
  }
  // Every branch is checked before any is renamed, so a failure leaves the query untouched.
  for (Node* s : selects)
    if (s->kind != Kind::Select || !renamable(s, names.size()))
      return false;
  for (Node* s : selects)
    rename_outputs(s, names);
  alias->clear(Slot::Columns);
  return true;
}

Node* owning_cte(Node* query) {
  // Only Subquery wrappers are climbed. Any other parent kind before a Cte means the query has no
  // owning CTE.
  for (Node* p = query->parent; p; p = p->parent) {
    if (p->kind == Kind::Cte)
      return p;
    if (p->kind != Kind::Subquery)
      return nullptr;
  }
  return nullptr;
}

} // namespace

void remove_column_aliases(Scope& scope) {
  // CTE scopes are handled first, then derived tables. The boolean from move_list is ignored, so
  // an alias that cannot be moved keeps its list.
  for (Scope* cte : scope.cte_scopes()) {
    Node* node = owning_cte(cte->expression());
    if (node)
      move_list(node->get(Slot::Alias), cte->expression());
  }
  for (const Source& src : scope.selected_sources()) {
    if (!src.scope || src.scope->kind() != ScopeKind::DerivedTable)
      continue;
    move_list(src.node->get(Slot::Alias), src.scope->expression());
  }
}

} // namespace vellumark::sql
