/*
 * Gives every unnamed UNNEST whose struct fields can be listed a fresh generated alias. It creates
 * the alias node when absent and renames the scope's source to match, so the fields bind to that
 * name like any other source's columns.
 */
#include "sql/qualify/name_struct_unnests.hpp"

#include "sql/qualify/qualify_tables.hpp"
#include "sql/scope/resolver.hpp"
#include "sql/syntax/builders.hpp"

namespace vellumark::sql {

void name_struct_unnests(Scope& scope, const Schema& schema, std::vector<std::string>& taken) {
  Tree& tree = *scope.expression()->owner;
  std::vector<Node*> unnamed;
  for (const Source& src : scope.selected_sources())
    if (src.node->kind == Kind::Unnest && src.name.empty() &&
        unnest_struct_fields(scope, src, schema, tree.dialect()))
      unnamed.push_back(src.node);
  // Renaming happens only after the scan above, so the scope's source list is not changed while it
  // is being read.
  for (Node* item : unnamed) {
    std::string name = next_generated_alias(taken, tree.dialect());
    Node* alias = item->get(Slot::Alias);
    if (!alias) {
      alias = tree.make(Kind::TableAlias);
      item->set(Slot::Alias, alias);
    }
    alias->set(Slot::This, make_identifier(tree, name));
    scope.rename_source(item, std::move(name));
  }
}

} // namespace vellumark::sql
