/*
 * Removes the column list from a PIVOT or UNPIVOT alias and makes every reference to a renamed
 * output read the clause's own name instead. For each selected source of each scope, it resolves
 * the source's columns with the list and again without it, and pairs the two lists by position. It
 * then rewrites that source's column references, giving bare projections an alias so that outer
 * queries keep seeing the output name. The schema and scope tree are built once, and only when
 * some pivot alias carries a column list.
 */
#include "lineage/pivot_renames.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"
#include "sql/syntax/builders.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::lineage {

using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

// The alias of a source's last clause when it carries a column list; earlier clauses' lists
// rename what the next clause reads, which is left alone.
Node* renaming_alias(const sql::Source& source) {
  const auto clauses = source.node->list(Slot::Pivots);
  if (clauses.empty())
    return nullptr;
  // Gives up on a source that has any MATCH_RECOGNIZE clause, or a column list on any clause but
  // the last.
  for (const Node* clause : clauses) {
    const Node* alias = clause->get(Slot::Alias);
    if (clause->is(Kind::MatchRecognize) ||
        (clause != clauses.back() && alias != nullptr && !alias->list(Slot::Columns).empty()))
      return nullptr;
  }
  Node* alias = clauses.back()->get(Slot::Alias);
  return alias != nullptr && !alias->list(Slot::Columns).empty() ? alias : nullptr;
}

std::optional<std::vector<std::string>> source_columns(sql::Scope& scope, const sql::Schema& schema,
                                                       std::string_view name) {
  sql::Resolver resolver(scope, schema, false);
  const auto* columns = resolver.source_columns(name);
  return columns != nullptr ? std::optional(*columns) : std::nullopt;
}

bool unique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

void undo_renames(sql::Scope& scope, const sql::Schema& schema) {
  for (const sql::Source& source : scope.selected_sources()) {
    Node* alias = renaming_alias(source);
    if (alias == nullptr)
      continue;
    // These are the names under the list; the second lookup, after the list is cleared, gives the
    // clause's own names.
    const auto renamed = source_columns(scope, schema, source.name);
    const std::vector<Node*> list(alias->list(Slot::Columns).begin(),
                                  alias->list(Slot::Columns).end());
    alias->clear(Slot::Columns);
    const auto own = source_columns(scope, schema, source.name);
    // Without the list the clause's own names must still tell its columns apart.
    if (!renamed || !own || renamed->size() != own->size() || !unique(*own)) {
      for (Node* column : list)
        alias->append(Slot::Columns, column);
      continue;
    }
    // The loop runs over a copy because it replaces columns through the scope as it goes.
    const std::vector<Node*> columns = scope.columns();
    for (Node* column : columns) {
      if (column->table_name() != source.name)
        continue;
      // Pairs by position: with renamed {a, b, x} and own {id, cnt, total}, a reference to x
      // becomes total.
      const auto at = std::find(renamed->begin(), renamed->end(), column->name());
      Node* name = column->get(Slot::This);
      if (at == renamed->end() || name == nullptr)
        continue;
      const std::string output(column->name());
      const std::string& original = (*own)[at - renamed->begin()];
      // A bare projection is named after its column: it keeps the name it had.
      if (column->parent == scope.expression() && column->slot_in_parent() == Slot::Expressions)
        scope.replace(column,
                      sql::make_alias(*column->owner,
                                      sql::make_column_ref(*column->owner, original, source.name),
                                      output, true));
      else
        name->text = original;
    }
  }
}

} // namespace

// A null root is left as it is.
void undo_pivot_renames(Node* root, const sql::SchemaMapping& schema) {
  if (root == nullptr)
    return;
  const auto pivots = sql::find_all(root, Kind::Pivot);
  // A cheap scan first, so that trees with no renaming pivot skip building the catalog and the
  // scopes.
  const bool any = std::any_of(pivots.begin(), pivots.end(), [](const Node* pivot) {
    const Node* alias = pivot->get(Slot::Alias);
    return alias != nullptr && !alias->list(Slot::Columns).empty();
  });
  if (!any)
    return;
  const sql::SchemaPtr catalog = sql::ensure_schema(sql::SchemaArg(schema), root->owner->dialect());
  sql::ScopeTree scopes = sql::build_scope(root);
  for (sql::Scope* scope : scopes.scopes())
    undo_renames(*scope, *catalog);
}

} // namespace vellumark::lineage
