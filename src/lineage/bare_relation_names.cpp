/*
 * Gives an unaliased placeholder table the table name that columns qualify it by. It gathers every
 * column qualifier in the tree by its folded spelling, then walks each scope's selected sources. A
 * bare placeholder table gets an alias when the text after its last marker folds to a used
 * qualifier that no source or CTE of that scope already carries.
 */
#include "lineage/bare_relation_names.hpp"

#include <string>
#include <unordered_map>

#include "lineage/relation_placeholders.hpp"
#include "sql/dialects/name_case.hpp"
#include "sql/scope/scope.hpp"
#include "sql/syntax/builders.hpp"

namespace vellumark::lineage {

using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

std::string folded(std::string_view text) {
  return sql::fold_case(text, sql::CaseFold::Lower);
}

} // namespace

void alias_bare_relation_names(Node* root) {
  // Qualifiers by their folded spelling: dialects differ in how they fold a table name, and the
  // placeholder rule folded it already.
  std::unordered_map<std::string, std::string> qualifiers;
  for (const Node* column : sql::find_all(root, Kind::Column)) {
    const std::string_view q = column->table_name();
    if (!q.empty())
      qualifiers.emplace(folded(q), std::string(q));
  }
  if (qualifiers.empty())
    return;
  sql::ScopeTree scopes = sql::build_scope(root);
  for (sql::Scope* scope : scopes.scopes()) {
    for (const sql::Source& source : scope->selected_sources()) {
      Node* table = source.node;
      if (!source.is_table() || !table->alias().empty() || table->get(Slot::Db) ||
          table->get(Slot::Catalog))
        continue;
      const std::string_view name = table->name();
      const std::size_t marker = name.rfind(PLACEHOLDER_MARKER);
      if (marker == std::string_view::npos)
        continue;
      const auto used = qualifiers.find(folded(name.substr(marker + PLACEHOLDER_MARKER.size())));
      // Skipped when the scope already has a source or CTE by that spelling, so the new alias
      // cannot clash with it.
      if (used == qualifiers.end() || scope->selected_source(used->second) ||
          scope->cte(used->second))
        continue;
      table->set(Slot::Alias, sql::make_table_alias(*table->owner, used->second));
    }
  }
}

} // namespace vellumark::lineage
