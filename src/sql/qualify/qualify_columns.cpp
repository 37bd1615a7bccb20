#include "sql/qualify/qualify_columns.hpp"

#include "sql/syntax/names.hpp"

namespace vellumark::sql {
namespace {

bool visible_outside(const Scope& scope, std::string_view name) {
  for (const Scope* p = scope.parent(); p; p = p->parent())
    if (p->selected_source(name))
      return true;
  return false;
}

// A subquery (or LATERAL derived table) may read a column of an enclosing query without a
// qualifier: the nearest enclosing level whose sources list it provides it, when its own
// sources do not. A plain derived table sees nothing of the query around it.
std::string outer_source(const Scope& scope, const Schema& schema, std::string_view column,
                         bool infer) {
  if (!scope.sees_enclosing())
    return {};
  for (Scope* p = scope.parent(); p; p = p->parent()) {
    Resolver outer(*p, schema, infer);
    std::string found = outer.get_table(column);
    if (!found.empty())
      return found;
    if (!p->sees_enclosing())
      break;
  }
  return {};
}

} // namespace

void qualify_columns(Scope& scope, Resolver& resolver) {
  // A level without sources still reads its enclosing queries' columns: (SELECT x) FROM a.
  std::vector<Node*> columns(scope.columns().begin(), scope.columns().end());
  bool replaced = false;
  for (Node* c : columns) {
    Tree& tree = *c->owner;
    std::string_view table = c->table_name();
    if (!table.empty()) {
      if (scope.selected_source(table) || visible_outside(scope, table))
        continue;
      if (Node* db = c->get(Slot::Db)) {
        // src.col.field: the first part names a source, the second one of its columns.
        if (c->get(Slot::Catalog) || !scope.selected_source(db->text))
          continue;
        Node* field = c->get(Slot::This);
        Node* column_id = c->get(Slot::Table);
        Node* base = tree.make(Kind::Column);
        Node* dot = tree.make(Kind::Dot);
        scope.replace(c, dot);
        base->set(Slot::Table, db);
        base->set(Slot::This, column_id);
        dot->set(Slot::This, base);
        dot->set(Slot::Expression, field);
        replaced = true;
        continue;
      }
      std::string owner = resolver.get_table(table);
      if (owner.empty() || !resolver.lists(owner, table))
        continue;
      // col.field: the qualifier is a column of `owner`.
      Node* field = c->get(Slot::This);
      Node* base = make_column_ref(tree, table, owner);
      base->get(Slot::This)->flags = c->get(Slot::Table)->flags;
      Node* dot = tree.make(Kind::Dot);
      scope.replace(c, dot);
      dot->set(Slot::This, base);
      dot->set(Slot::Expression, field);
      replaced = true;
      continue;
    }
    if (scope.is_output_reference(c) || scope.reads_value_table(c))
      continue;
    // A source that lists the column, here or in an enclosing query, comes before inference.
    std::string source = resolver.get_table(c->name(), false);
    if (source.empty())
      source = outer_source(scope, resolver.schema(), c->name(), false);
    if (source.empty())
      source = resolver.get_table(c->name());
    // Inference inside first; a level that cannot infer it asks the enclosing ones.
    if (source.empty() && resolver.infers_schema())
      source = outer_source(scope, resolver.schema(), c->name(), true);
    if (source.empty())
      continue;
    c->set(Slot::Table, make_name(tree, source));
  }
  if (replaced)
    scope.clear_cache();
}

} // namespace vellumark::sql
