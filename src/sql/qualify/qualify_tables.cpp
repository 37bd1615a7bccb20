/*
 * Gives every selected source an alias and fills in the default schema and catalog on base tables.
 * Every source name in every scope is collected into `taken` first, so each generated _q_N alias
 * differs from all existing names and from the others. Aliases then depend on the source's kind: a
 * table lends its own name, and an unnamed subquery or VALUES gets a generated name. A lateral or
 * table function gets a generated name only when its columns are read through an alias.
 */
#include "sql/qualify/qualify_tables.hpp"

#include <algorithm>

#include "sql/qualify/normalize_identifiers.hpp"
#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"
#include "sql/syntax/builders.hpp"

namespace vellumark::sql {
namespace {

// An existing alias node is reused and only its name is replaced, so anything else it holds stays.
void set_alias(Node* item, std::string_view name, bool quoted) {
  Tree& tree = *item->owner;
  Node* alias = item->get(Slot::Alias);
  if (!alias) {
    alias = tree.make(Kind::TableAlias);
    item->set(Slot::Alias, alias);
  }
  alias->set(Slot::This, make_identifier(tree, name, quoted));
}

} // namespace

// Tries _q_0, _q_1, … in the dialect's case; with _q_0 taken, it returns _q_1 and records it, so
// the next call gives _q_2.
std::string next_generated_alias(std::vector<std::string>& taken, Dialect dialect) {
  for (size_t i = 0;; ++i) {
    std::string name = normalize_name("_q_" + std::to_string(i), false, dialect);
    if (std::find(taken.begin(), taken.end(), name) == taken.end()) {
      taken.push_back(name);
      return name;
    }
  }
}

Node* qualify_tables(Node* root, const std::optional<std::string>& db,
                     const std::optional<std::string>& catalog) {
  ScopeTree scopes = build_scope(root);
  if (scopes.empty())
    return root;
  std::vector<std::string> taken;
  for (Scope* s : scopes.scopes())
    for (const Source& src : s->selected_sources())
      taken.push_back(src.name);

  for (Scope* s : scopes.scopes()) {
    for (const Source& src : s->selected_sources()) {
      Node* item = src.node;
      Tree& tree = *item->owner;
      switch (item->kind) {
      case Kind::Table: {
        // Only sources the scope reports as tables get the defaults.
        if (src.is_table()) {
          if (db && !item->get(Slot::Db))
            item->set(Slot::Db, make_identifier(tree, *db));
          // The catalog is added only when there is a schema, whether written or just added. A
          // catalog option alone leaves a table without a schema unchanged.
          if (catalog && item->get(Slot::Db) && !item->get(Slot::Catalog))
            item->set(Slot::Catalog, make_identifier(tree, *catalog));
        }
        const Node* name = item->get(Slot::This);
        // The alias is an alias name: where table paths keep their case, it still folds. A
        // staged file (@stage/path) has no name to lend.
        if (name && name->kind != Kind::Var && item->alias().empty() &&
            item->list(Slot::Pivots).empty())
          set_alias(item, normalize_name(name->text, name->has(flag::QUOTED), tree.dialect()),
                    name->has(flag::QUOTED));
        break;
      }
      case Kind::Subquery:
      case Kind::Values:
        if (src.name.empty())
          set_alias(item, next_generated_alias(taken, tree.dialect()), false);
        break;
      case Kind::Lateral:
      case Kind::TableFunction: {
        // FLATTEN's and LATERAL VIEW's columns are read through an alias; one without gets a
        // generated name.
        bool unnamed = item->alias().empty();
        // Unnamed entries get a name only when they have their own scope, are LATERAL VIEW, or
        // call FLATTEN; any other unnamed table function is left as it is.
        if (unnamed &&
            (src.scope || item->has(flag::VIEW) || is_flatten_call(item->get(Slot::This))))
          set_alias(item, next_generated_alias(taken, tree.dialect()), false);
        break;
      }
      default:
        break;
      }
    }
  }
  return root;
}

} // namespace vellumark::sql
