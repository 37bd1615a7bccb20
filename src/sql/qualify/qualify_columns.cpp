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

// Whether `source` of `level` is visible to its nested level `from`: a lateral derived table
// reads only the sources before it, never itself.
bool precedes(const Scope& level, std::string_view source, const Scope& from) {
  if (from.kind() != ScopeKind::DerivedTable)
    return true;
  for (const Source& s : level.selected_sources()) {
    if (s.scope == &from)
      return false;
    if (s.name == source)
      return true;
  }
  return true;
}

// A subquery (or LATERAL derived table) may read a column of an enclosing query without a
// qualifier: the nearest enclosing level whose sources list it provides it, when its own
// sources do not. A plain derived table sees nothing of the query around it.
std::string outer_source(const Scope& scope, const Schema& schema, std::string_view column,
                         bool infer) {
  if (!scope.sees_enclosing())
    return {};
  const Scope* from = &scope;
  for (Scope* p = scope.parent(); p; from = p, p = p->parent()) {
    Resolver outer(*p, schema, infer);
    std::string found = outer.get_table(column);
    if (!found.empty() && precedes(*p, found, *from))
      return found;
    if (!p->sees_enclosing())
      break;
  }
  return {};
}

// Where GROUP BY reads select aliases before source columns (BigQuery), a GROUP BY reference to
// an alias is left for alias expansion rather than bound to a source.
bool groups_by_alias(const Scope& scope, const Node* c) {
  const Node* select = scope.expression();
  if (select->kind != Kind::Select || !select->get(Slot::Group))
    return false;
  const Node* p = c->parent;
  while (p && p->parent != select)
    p = p->parent;
  if (!p || p->kind != Kind::Group)
    return false;
  for (const Node* item : select->list(Slot::Expressions))
    if (item->kind == Kind::Alias && item->alias() == c->name())
      return true;
  return false;
}

// The parts of a column reference, first to last (catalog, db, table, name).
std::vector<Node*> column_parts(Node* c) {
  std::vector<Node*> parts;
  for (Slot slot : {Slot::Catalog, Slot::Db, Slot::Table, Slot::This})
    if (Node* p = c->get(slot))
      parts.push_back(p);
  return parts;
}

// A dotted reference whose qualifier names no source reads fields of a struct column:
// src.col.f1.f2 when its first part names a source, col.f1.f2 when it names a column. The
// reference becomes the column, bound to its source, under a chain of field accesses.
bool bind_field_access(Scope& scope, Resolver& resolver, Node* c) {
  std::vector<Node*> parts = column_parts(c);
  if (parts.size() < 2 || parts.back()->kind != Kind::Identifier)
    return false;
  std::string_view first = parts[0]->text;
  std::string owner;
  size_t name_at = 0;
  if (parts.size() >= 3 && (scope.selected_source(first) || visible_outside(scope, first))) {
    owner = std::string(first);
    name_at = 1;
  } else {
    owner = resolver.get_table(first, false);
    if (owner.empty())
      owner = outer_source(scope, resolver.schema(), first, false);
    if (owner.empty())
      owner = resolver.get_table(first);
    if (owner.empty() && resolver.infers_schema())
      owner = outer_source(scope, resolver.schema(), first, true);
    if (owner.empty())
      return false;
  }
  Tree& tree = *c->owner;
  Node* base = tree.make(Kind::Column);
  base->comments = c->comments;
  Node* result = base;
  Node* chain = tree.make(Kind::Null); // placeholder that keeps c's place while parts move
  scope.replace(c, chain);
  if (name_at == 1) {
    base->set(Slot::Table, parts[0]->detach());
  } else {
    base->set(Slot::Table, make_name(tree, owner));
  }
  base->set(Slot::This, parts[name_at]->detach());
  for (size_t i = name_at + 1; i < parts.size(); ++i) {
    Node* dot = tree.make(Kind::Dot);
    dot->set(Slot::This, result);
    dot->set(Slot::Expression, parts[i]->detach());
    result = dot;
  }
  chain->replace(result);
  return true;
}

} // namespace

void qualify_columns(Scope& scope, Resolver& resolver) {
  // A level without sources still reads its enclosing queries' columns: (SELECT x) FROM a.
  std::vector<Node*> columns(scope.columns().begin(), scope.columns().end());
  const DialectSpec& dialect = dialect_spec(scope.expression()->owner->dialect());
  bool replaced = false;
  for (Node* c : columns) {
    std::string_view table = c->table_name();
    if (!table.empty()) {
      if (scope.selected_source(table) || visible_outside(scope, table))
        continue;
      if (dialect.dot_field_access && bind_field_access(scope, resolver, c))
        replaced = true;
      continue;
    }
    if (scope.is_output_reference(c) || scope.reads_value_table(c))
      continue;
    if (dialect.alias_refs.group_by_alias_first && groups_by_alias(scope, c))
      continue;
    // A source that lists the column, here or in an enclosing query, comes before inference.
    std::string source = resolver.get_table(c->name(), false);
    if (source.empty())
      source = outer_source(scope, resolver.schema(), c->name(), false);
    // A source's own name that no source lists as a column is the source's row.
    if (source.empty() && scope.reads_table_value(c))
      continue;
    if (source.empty())
      source = resolver.get_table(c->name());
    // Inference inside first; a level that cannot infer it asks the enclosing ones.
    if (source.empty() && resolver.infers_schema())
      source = outer_source(scope, resolver.schema(), c->name(), true);
    if (source.empty())
      continue;
    c->set(Slot::Table, make_name(*c->owner, source));
  }
  if (replaced)
    scope.clear_cache();
}

} // namespace vellumark::sql
