/*
 * Rewrites the select list so that `*` and `t.*` items become explicit column references.
 * expand_stars builds a new item list in one pass. For a bare star it asks the Expander for each
 * selected source that adds columns. A qualified star either expands its one source or, when its
 * qualifier names no selected source or has a Db part, is read as a struct column whose fields
 * become field accesses. The Expander applies the star's EXCEPT, REPLACE and RENAME entries and
 * remembers which USING columns it has already emitted during the call. A star that yields nothing
 * stays as written.
 */
#include "sql/qualify/expand_stars.hpp"

#include <algorithm>
#include <string>

#include "sql/dialects/pseudocolumns.hpp"
#include "sql/scope/struct_fields.hpp"
#include "sql/syntax/builders.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::sql {
namespace {

// Entries are looked up per column, not consumed, so one entry can match columns of several
// sources.
struct Modifiers {
  std::vector<const Node*> except; // columns, maybe qualified
  std::vector<Node*> replace;      // expr AS name
  std::vector<const Node*> rename; // column AS new
};

// `s.col.*` or `col.*` where col is a struct column of a table: one field access per field,
// named by the field. Empty when the column or its type is unknown.
std::vector<Node*> struct_star_fields(const Node* item, const Scope& scope, Resolver& resolver) {
  // Only the s.col.* and col.* shapes are handled; an item with a Catalog part yields nothing and
  // stays a star.
  if (item->get(Slot::Catalog))
    return {};
  const Node* star = item->get(Slot::This);
  // Modifiers are not applied to struct fields, so a struct star carrying any of them stays as
  // written.
  if (!star->list(Slot::Except).empty() || !star->list(Slot::Replace).empty() ||
      !star->list(Slot::Rename).empty())
    return {};
  std::string source;
  std::string_view column;
  if (const Node* db = item->get(Slot::Db)) {
    source = std::string(db->name());
    column = item->get(Slot::Table)->name();
  } else {
    column = item->table_name();
    source = resolver.get_table(column, false);
  }
  const Source* src = scope.selected_source(source);
  // Only a table source has a schema type to look up for the column.
  if (!src || !src->is_table())
    return {};
  const auto type = resolver.schema().column_type(src->node->name(), column);
  if (!type)
    return {};
  Tree& tree = *item->owner;
  const auto fields = struct_type_fields(*type, tree.dialect());
  if (!fields)
    return {};
  std::vector<Node*> out;
  for (const std::string& field : *fields) {
    Node* dot = tree.make(Kind::Dot);
    dot->set(Slot::This, make_column_ref(tree, column, source));
    dot->set(Slot::Expression, make_name(tree, field));
    // Each field becomes a field access named after the field. For example, fields x and y of
    // s.col give s.col.x AS x and s.col.y AS y.
    out.push_back(make_alias(tree, dot, field, case_needs_quotes(field, tree.dialect())));
  }
  return out;
}

Modifiers modifiers_of(Node* star) {
  Modifiers m;
  for (Node* e : star->list(Slot::Except))
    m.except.push_back(e);
  for (Node* r : star->list(Slot::Replace))
    m.replace.push_back(r);
  for (Node* r : star->list(Slot::Rename))
    m.rename.push_back(r);
  return m;
}

// An unqualified entry, or any non-Column node such as an identifier, matches the column in every
// source. A qualified entry matches only in the source it names.
bool names_column(const Node* ref, std::string_view source, std::string_view column) {
  if (ref->name() != column)
    return false;
  std::string_view t = ref->kind == Kind::Column ? ref->table_name() : std::string_view{};
  return t.empty() || t == source;
}

class Expander {
public:
  Expander(Scope& scope, Resolver& resolver, const UsingColumnTables& using_tables,
           std::span<const std::string_view> pseudo)
      : scope_(scope), resolver_(resolver), using_(using_tables), pseudo_(pseudo),
        tree_(*scope.expression()->owner) {}

  // Appends the columns of `source` to `out`; false when they are unknown.
  bool source(const Source& src, const Modifiers& m, bool coalesce_using, std::vector<Node*>& out) {
    const auto* cols = resolver_.source_columns(src.name);
    if (!cols)
      return false;
    const Node* table_alias = src.node->get(Slot::Alias);
    // When the dialect treats UNNEST as a value table and its alias gives no column list, the
    // value and offset columns are emitted unqualified.
    bool value_table = dialect_spec(tree_.dialect()).unnest_value_tables &&
                       src.node->kind == Kind::Unnest &&
                       !(table_alias && !table_alias->list(Slot::Columns).empty());
    for (const std::string& c : *cols) {
      if (is_pseudocolumn(c, pseudo_))
        continue;
      if (std::any_of(m.except.begin(), m.except.end(),
                      [&](const Node* e) { return names_column(e, src.name, c); }))
        continue;
      // USING coalescing is requested only for bare stars; t.* keeps its own source's copy of the
      // column.
      const std::vector<std::string>* tables = coalesce_using ? using_sources(using_, c) : nullptr;
      if (tables && std::find(tables->begin(), tables->end(), src.name) != tables->end()) {
        // The first source listing a USING column emits it and later sources skip it. So a JOIN b
        // USING (id) gives a single COALESCE(a.id, b.id) at a's position.
        if (std::find(coalesced_.begin(), coalesced_.end(), c) != coalesced_.end())
          continue;
        coalesced_.push_back(c);
        // REPLACE and RENAME apply to the joined column as to any other.
        if (Node* r = replacement(m, c)) {
          out.push_back(r);
          continue;
        }
        // The COALESCE runs over every table recorded for the column, in recorded order, and is
        // named after the column unless RENAME gives a new name.
        std::vector<Node*> args;
        for (const std::string& t : *tables)
          args.push_back(make_column_ref(tree_, c, t));
        const Node* rn = renamed(m, src.name, c);
        out.push_back(alias(make_coalesce(tree_, args), rn ? rn->alias() : std::string_view(c)));
        continue;
      }
      if (Node* r = replacement(m, c)) {
        out.push_back(r);
        continue;
      }
      // A value table's own value and offset are read bare; a struct's fields by the alias.
      const Node* offset = src.node->get(Slot::Offset);
      bool bare = value_table && (c == src.name || (offset && c == offset->name()));
      Node* col = make_column_ref(tree_, c, bare ? "" : src.name);
      // Names such as a pivoted 1 are only names when quoted.
      if (needs_quotes(c, dialect_spec(tree_.dialect())))
        col->get(Slot::This)->flags |= flag::QUOTED;
      if (const Node* rn = renamed(m, src.name, c)) {
        out.push_back(alias(col, rn->alias()));
      } else {
        out.push_back(col);
      }
    }
    return true;
  }

  Node* alias(Node* expr, std::string_view name) {
    return make_alias(tree_, expr, name, case_needs_quotes(name, tree_.dialect()));
  }

  // Matches by the entry's output alias, not by source, so REPLACE (x + 1 AS x) applies to x in
  // every source. A fresh copy is returned each time because the entry may be used once per
  // source.
  Node* replacement(const Modifiers& m, std::string_view column) {
    for (Node* r : m.replace) {
      if (r->alias() != column)
        continue;
      return deep_copy(r, tree_);
    }
    return nullptr;
  }

  // Returns the whole RENAME entry, so the caller reads the new name from its alias.
  static const Node* renamed(const Modifiers& m, std::string_view source, std::string_view column) {
    for (const Node* r : m.rename) {
      const Node* ref = r->get(Slot::This);
      if (ref && names_column(ref, source, column))
        return r;
    }
    return nullptr;
  }

  Scope& scope_;
  Resolver& resolver_;
  const UsingColumnTables& using_;
  std::span<const std::string_view> pseudo_;
  Tree& tree_;
  // USING columns already emitted; kept for the whole expand_stars call rather than per source.
  std::vector<std::string> coalesced_;
};

} // namespace

void expand_stars(Scope& scope, Resolver& resolver, const UsingColumnTables& using_column_tables,
                  std::span<const std::string_view> pseudocolumns) {
  Node* select = scope.expression();
  if (select->kind != Kind::Select)
    return;
  std::vector<Node*> items(select->list(Slot::Expressions).begin(),
                           select->list(Slot::Expressions).end());
  // Checked first so that a select list without stars keeps its nodes and the scope cache.
  bool any_star = std::any_of(items.begin(), items.end(), [](const Node* p) {
    return p->kind == Kind::Star || (p->kind == Kind::Column && p->get(Slot::This) &&
                                     p->get(Slot::This)->kind == Kind::Star);
  });
  if (!any_star)
    return;

  Expander ex(scope, resolver, using_column_tables, pseudocolumns);
  std::vector<Node*> out;
  bool changed = false;
  for (Node* p : items) {
    if (p->kind == Kind::Star) {
      // A name pattern (* ILIKE '...') keeps the star: its columns are left unknown.
      if (!resolver.all_known() || scope.selected_sources().empty() || p->get(Slot::Expression)) {
        out.push_back(p);
        continue;
      }
      Modifiers m = modifiers_of(p);
      std::vector<Node*> cols;
      // The result of source() is ignored here: all_known() was already checked above.
      for (const Source& src : scope.selected_sources())
        if (!src.adds_no_columns())
          ex.source(src, m, true, cols);
      // A star that stands for no column at all stays, so the select list is never empty.
      if (cols.empty()) {
        out.push_back(p);
        continue;
      }
      out.insert(out.end(), cols.begin(), cols.end());
      changed = true;
      continue;
    }
    Node* star = p->kind == Kind::Column ? p->get(Slot::This) : nullptr;
    if (!star || star->kind != Kind::Star || star->get(Slot::Expression)) {
      out.push_back(p);
      continue;
    }
    const Source* src = scope.selected_source(p->table_name());
    std::vector<Node*> cols;
    // A qualifier that names no selected source, or a two-part s.col qualifier, is tried as a
    // struct column.
    if (!src || p->get(Slot::Db)) {
      cols = struct_star_fields(p, scope, resolver);
    } else if (!ex.source(*src, modifiers_of(star), false, cols)) {
      cols.clear();
    }
    if (cols.empty()) {
      out.push_back(p);
      continue;
    }
    out.insert(out.end(), cols.begin(), cols.end());
    changed = true;
  }
  if (!changed)
    return;
  // `out` holds every original item in order, with expanded stars spliced in where they stood.
  select->clear(Slot::Expressions);
  for (Node* n : out)
    select->append(Slot::Expressions, n);
  scope.clear_cache();
}

} // namespace vellumark::sql
