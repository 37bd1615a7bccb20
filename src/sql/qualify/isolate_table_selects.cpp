/*
 * Rewrites each table that the schema can list into a SELECT * subquery, but only in scopes with
 * two or more selected sources. The subquery takes over the table's alias. Pivoted tables and
 * tables the schema does not know stay as written.
 */
#include "sql/qualify/isolate_table_selects.hpp"

#include "sql/scope/scope.hpp"
#include "sql/syntax/builders.hpp"
#include "sql/syntax/errors.hpp"

namespace vellumark::sql {

Node* isolate_table_selects(Node* root, const Schema& schema) {
  ScopeTree scopes = build_scope(root);
  for (Scope* s : scopes.scopes()) {
    if (s->selected_sources().size() < 2)
      continue;
    for (const Source& src : s->selected_sources()) {
      // Only plain tables qualify; a table carrying PIVOT or UNPIVOT clauses is skipped.
      if (!src.is_table() || !src.node->list(Slot::Pivots).empty())
        continue;
      Node* table = src.node;
      auto part = [&](Slot slot) {
        const Node* p = table->get(slot);
        return p ? std::string_view(p->text) : std::string_view{};
      };
      // A table whose columns the schema cannot list is left unwrapped rather than guessed at.
      if (!schema.column_names(part(Slot::Catalog), part(Slot::Db), part(Slot::This)))
        continue;
      Node* alias = table->get(Slot::Alias);
      if (!alias || alias->name().empty())
        throw OptimizeError("Tables require an alias; qualify the tables first.");
      Tree& tree = *table->owner;
      Node* sub = tree.make(Kind::Subquery);
      table->replace(sub);
      // The outer alias moves to the subquery; the table keeps a copy of it.
      sub->set(Slot::Alias, alias);
      table->set(Slot::Alias, deep_copy(alias, tree));
      sub->set(Slot::This, make_select_star(tree, table));
    }
  }
  return root;
}

} // namespace vellumark::sql
