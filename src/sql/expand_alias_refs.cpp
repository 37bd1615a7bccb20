#include "sql/expand_alias_refs.hpp"

#include <string>

namespace vellumark::sql {
namespace {

// Dialects in which `SELECT a + 1 AS b, b * 2 AS c` reads b as the earlier item.
constexpr Dialect LATERAL_ALIAS_DIALECTS[] = {Dialect::Snowflake, Dialect::Databricks,
                                              Dialect::DuckDB, Dialect::Redshift};

// The child of `select` that holds `n`, or nullptr.
Node* top_of(Node* n, const Node* select) {
  Node* prev = n;
  for (Node* p = n->parent; p; p = p->parent) {
    if (p == select) return prev;
    prev = p;
  }
  return nullptr;
}

}  // namespace

bool allows_lateral_alias_refs(Dialect dialect) {
  for (Dialect d : LATERAL_ALIAS_DIALECTS)
    if (d == dialect) return true;
  return false;
}

void expand_alias_refs(Scope& scope, Resolver& resolver) {
  Node* select = scope.expression();
  if (select->kind != Kind::Select) return;
  Tree& tree = *select->owner;
  std::vector<Node*> items(select->list(Slot::Expressions).begin(),
                           select->list(Slot::Expressions).end());
  // Alias name to the item index that defines it; a name given twice is ambiguous.
  std::vector<std::pair<std::string, long>> aliases;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i]->kind != Kind::Alias) continue;
    std::string name(items[i]->alias());
    bool dup = false;
    for (auto& [n, idx] : aliases)
      if (n == name) {
        idx = -1;
        dup = true;
      }
    if (!dup) aliases.emplace_back(name, static_cast<long>(i));
  }
  if (aliases.empty()) return;
  auto lookup = [&](std::string_view name) -> long {
    for (const auto& [n, idx] : aliases)
      if (n == name) return idx;
    return -1;
  };
  auto is_source_column = [&](std::string_view name) {
    for (const Source& s : scope.selected_sources())
      if (resolver.lists(s.name, name)) return true;
    return false;
  };
  bool lateral = allows_lateral_alias_refs(tree.dialect());

  std::vector<Node*> columns(scope.columns().begin(), scope.columns().end());
  bool changed = false;
  // Items first and in order, so that a later item copies an earlier one already expanded.
  for (int pass = 0; pass < 2; ++pass) {
    for (Node* c : columns) {
      if (!c->parent || !c->table_name().empty()) continue;
      Node* top = top_of(c, select);
      if (!top) continue;
      Slot slot = top->slot_in_parent();
      bool in_item = slot == Slot::Expressions;
      if ((pass == 0) != in_item) continue;
      if (!in_item && slot != Slot::Where && slot != Slot::Group && slot != Slot::Having &&
          slot != Slot::Qualify)
        continue;
      long idx = lookup(c->name());
      if (idx < 0 || is_source_column(c->name())) continue;
      if (in_item) {
        if (!lateral) continue;
        long self = -1;
        for (size_t i = 0; i < items.size(); ++i)
          if (items[i] == top) self = static_cast<long>(i);
        if (self <= idx) continue;
      }
      Node* expr = items[static_cast<size_t>(idx)]->get(Slot::This);
      if (!expr) continue;
      // A number in GROUP BY would be read as a position.
      if (slot == Slot::Group && expr->kind == Kind::Literal) continue;
      if (expr->kind == Kind::Column && expr->table_name().empty() && expr->name() == c->name())
        continue;
      c->replace(deep_copy(expr, tree));
      changed = true;
    }
  }
  if (changed) scope.clear_cache();
}

}  // namespace vellumark::sql
