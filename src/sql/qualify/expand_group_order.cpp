/*
 * Replaces GROUP BY and ORDER BY entries that point at a select item, either by 1-based position
 * or by alias, with a copy of that item's expression. expand_group_by flattens ROLLUP, CUBE,
 * GROUPING SETS and tuples and rewrites positions and bare alias names. expand_order_by rewrites
 * positions and alias names found inside larger ORDER BY expressions. Both functions share
 * item_expression and alias_expression for the lookup. Each call charges all of its copies to one
 * MAX_ALIAS_EXPANSION_NODES budget and clears the scope cache only if something changed.
 */
#include "sql/qualify/expand_group_order.hpp"

#include <string>

#include "sql/qualify/expand_alias_refs.hpp"
#include "sql/syntax/errors.hpp"

namespace vellumark::sql {
namespace {

// True only for an unquoted literal made entirely of ASCII digits. So 2 counts, but '2', 2.5 and
// -1 do not. Empty text is rejected first, because the digit loop would otherwise accept it.
bool is_position(const Node* n) {
  if (n->kind != Kind::Literal || n->has(flag::STRING) || n->text.empty())
    return false;
  for (char c : n->text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// The expression of the select item at a 1-based position; nullptr for a star.
Node* item_expression(Node* select, const Node* position, std::string_view clause) {
  auto items = select->list(Slot::Expressions);
  // A position longer than nine digits is mapped to 0 before stoul is called, so it reaches the
  // unknown-column error below instead of being converted.
  size_t index = position->text.size() > 9 ? 0 : std::stoul(position->text);
  // With three items, positions 1 to 3 are valid; 0 or 4 throws.
  if (index < 1 || index > items.size())
    throw OptimizeError("Unknown output column in " + std::string(clause) + ": " + position->text);
  Node* item = items[index - 1];
  if (item->kind == Kind::Alias)
    return item->get(Slot::This);
  if (item->kind == Kind::Star)
    return nullptr;
  // A qualified star such as t.* is a Column holding a Star, and like a bare star it has no single
  // expression to copy.
  if (item->kind == Kind::Column && item->get(Slot::This) &&
      item->get(Slot::This)->kind == Kind::Star)
    return nullptr;
  return item;
}

// Exact-name match. Returns nullptr when no item or more than one item carries the alias, so an
// ambiguous name is never expanded.
Node* alias_expression(Node* select, std::string_view name) {
  Node* found = nullptr;
  for (Node* item : select->list(Slot::Expressions)) {
    if (item->kind != Kind::Alias || item->alias() != name)
      continue;
    if (found)
      return nullptr; // ambiguous
    found = item->get(Slot::This);
  }
  return found;
}

// GROUP BY items, including those inside ROLLUP, CUBE and GROUPING SETS.
std::vector<Node*> group_items(Node* group) {
  std::vector<Node*> out;
  // Seeded in reverse so that popping from the back visits items in written order. Nested groups
  // are pushed reversed for the same reason: GROUP BY a, ROLLUP(b, c) yields a, b, c.
  std::vector<Node*> stack(group->list(Slot::Expressions).rbegin(),
                           group->list(Slot::Expressions).rend());
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->kind == Kind::Rollup || n->kind == Kind::Cube || n->kind == Kind::GroupingSets ||
        n->kind == Kind::Tuple) {
      auto kids = n->list(Slot::Expressions);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        stack.push_back(*it);
    } else {
      out.push_back(n);
    }
  }
  return out;
}

} // namespace

void expand_group_by(Scope& scope) {
  Node* select = scope.expression();
  if (select->kind != Kind::Select)
    return;
  Node* group = select->get(Slot::Group);
  if (!group)
    return;
  Tree& tree = *select->owner;
  bool changed = false;
  size_t budget = MAX_ALIAS_EXPANSION_NODES;
  for (Node* item : group_items(group)) {
    Node* expr = nullptr;
    if (is_position(item)) {
      expr = item_expression(select, item, "GROUP BY");
      // A number stays a number: it would be read as a position again.
      if (expr && expr->kind == Kind::Literal)
        expr = nullptr;
    } else if (item->kind == Kind::Column && item->table_name().empty()) {
      expr = alias_expression(select, item->name());
      // An alias for a literal is skipped because the copied number would be read as a position
      // again. `x AS x` is skipped because the copy would change nothing.
      if (expr && (expr->kind == Kind::Literal ||
                   (expr->kind == Kind::Column && expr->name() == item->name())))
        expr = nullptr;
    }
    if (!expr)
      continue;
    item->replace(copy_within_budget(expr, tree, budget));
    changed = true;
  }
  if (changed)
    scope.clear_cache();
}

void expand_order_by(Scope& scope, Resolver& resolver) {
  Node* select = scope.expression();
  if (select->kind != Kind::Select)
    return;
  Node* order = select->get(Slot::Order);
  if (!order)
    return;
  Tree& tree = *select->owner;
  // A name counts as a source column only when a selected source lists it. Such names shadow an
  // alias of the same name below.
  auto is_source_column = [&](std::string_view name) {
    for (const Source& s : scope.selected_sources())
      if (resolver.lists(s.name, name))
        return true;
    return false;
  };
  bool changed = false;
  size_t budget = MAX_ALIAS_EXPANSION_NODES;
  for (Node* ordered : order->list(Slot::Expressions)) {
    Node* expr = ordered->get(Slot::This);
    if (!expr)
      continue;
    if (is_position(expr)) {
      Node* target = item_expression(select, expr, "ORDER BY");
      // A star position (nullptr) or a literal target leaves the position as written.
      if (target && target->kind != Kind::Literal) {
        expr->replace(copy_within_budget(target, tree, budget));
        changed = true;
      }
      continue;
    }
    if (expr->kind == Kind::Column)
      continue; // a bare name stays an output reference
    // Alias references inside a larger ORDER BY expression.
    for (Node* c : find_all(expr, Kind::Column)) {
      // Qualified references are never alias references.
      if (!c->table_name().empty() || is_source_column(c->name()))
        continue;
      Node* target = alias_expression(select, c->name());
      if (!target)
        continue;
      c->replace(copy_within_budget(target, tree, budget));
      changed = true;
    }
  }
  if (changed)
    scope.clear_cache();
}

} // namespace vellumark::sql
