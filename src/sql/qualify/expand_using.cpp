/*
 * Turns USING and NATURAL joins into ON conditions, then rewrites unqualified references to the
 * joined columns as COALESCE over the tables that share them. expand_using first names each join's
 * right side and collects the sources nested in parenthesized joins. It then grows `ordered`, the
 * sources already on the left. For each join it reads the left sources' columns, writes a NATURAL
 * join's USING list, builds one equality per entry, and records which tables each column ties
 * together. The returned UsingColumnTables is what expand_stars reads to emit each such column
 * only once.
 */
#include "sql/qualify/expand_using.hpp"

#include <algorithm>

#include "sql/qualify/joined_tables.hpp"
#include "sql/qualify/natural_join.hpp"
#include "sql/syntax/builders.hpp"
#include "sql/syntax/errors.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::sql {
namespace {

bool contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Prefers the scope's name for the join's right side; otherwise uses its alias or name; empty when
// there is no item.
std::string join_name(const Scope& scope, const Node* join) {
  const Node* item = join->get(Slot::This);
  for (const Source& s : scope.selected_sources())
    if (s.node == item)
      return s.name;
  return item ? std::string(item->alias_or_name()) : std::string();
}

// A qualified entry (USING (t.col), as Snowflake allows) names the source before the join that
// gives the column; "" when no such source stands there or its known columns lack it.
std::string named_left_source(const Node* entry, const std::vector<std::string>& left,
                              Resolver& resolver) {
  std::string table(entry->table_name());
  if (!contains(left, table))
    return "";
  const auto* cols = resolver.source_columns(table);
  // An unknown or empty column list accepts the source; only a known list that lacks the column
  // rejects it.
  return !cols || cols->empty() || contains(*cols, entry->name()) ? table : "";
}

} // namespace

// Linear search by exact name; nullptr when no join recorded the column.
const std::vector<std::string>* using_sources(const UsingColumnTables& tables,
                                              std::string_view column) {
  for (const auto& [name, sources] : tables)
    if (name == column)
      return &sources;
  return nullptr;
}

UsingColumnTables expand_using(Scope& scope, Resolver& resolver) {
  std::vector<Node*> joins(scope.joins().begin(), scope.joins().end());
  std::vector<std::string> names;
  // The sources inside a parenthesized join stand on its right, never before it.
  std::vector<std::vector<std::string>> inner(joins.size());
  std::vector<std::string> all_inner;
  for (size_t ji = 0; ji < joins.size(); ++ji) {
    names.push_back(join_name(scope, joins[ji]));
    const Node* item = joins[ji]->get(Slot::This);
    if (item && item->kind == Kind::JoinedTable) {
      inner[ji] = joined_source_names(item, scope);
      all_inner.insert(all_inner.end(), inner[ji].begin(), inner[ji].end());
    }
  }
  // `ordered` starts with the sources that are neither a join's right side nor inside a
  // parenthesized join. Each rewritten join then appends its right side, so later joins see it on
  // the left.
  std::vector<std::string> ordered;
  for (const Source& s : scope.selected_sources())
    if (!contains(names, s.name) && !contains(all_inner, s.name))
      ordered.push_back(s.name);

  UsingColumnTables column_tables;
  for (size_t ji = 0; ji < joins.size(); ++ji) {
    Node* join = joins[ji];
    Node* group = join->get(Slot::This);
    std::optional<JoinedColumns> group_columns;
    // A parenthesized join is expanded first, which records its own USING columns into
    // column_tables; its output columns stand for this join's right side.
    if (group && group->kind == Kind::JoinedTable)
      group_columns = expand_joined_table(group, scope, resolver, column_tables);
    else
      group = nullptr;
    bool natural = join->list(Slot::Using).empty() && is_natural_join(join);
    if (join->list(Slot::Using).empty() && !natural)
      continue;
    Tree& tree = *join->owner;
    const std::string& join_table = names[ji];

    // A NATURAL join's left side is every source before it, however it was joined.
    const Node* joined = join->get(Slot::This);
    // Sources are walked in scope order, and the first one that is this join's item or lies inside
    // it ends the left side.
    bool before_join = true;
    std::vector<std::pair<std::string, std::string>> columns;
    std::vector<std::string> left; // every source before the join, however it was joined
    for (const Source& s : scope.selected_sources()) {
      if (s.node == joined || contains(inner[ji], s.name))
        before_join = false;
      if (before_join)
        left.push_back(s.name);
      // NATURAL reads every source before the join, while USING reads only sources in `ordered`.
      // The first source listing a name wins: with a(id) then b(id), an unqualified id ties to a.
      if (natural ? !before_join : !contains(ordered, s.name))
        continue;
      const auto* cols = resolver.source_columns(s.name);
      if (!cols)
        continue;
      for (const std::string& c : *cols) {
        bool seen = std::any_of(columns.begin(), columns.end(),
                                [&](const auto& e) { return e.first == c; });
        if (!seen)
          columns.emplace_back(c, s.name);
      }
    }
    std::vector<std::string> group_names;
    if (group_columns)
      for (const auto& entry : *group_columns)
        group_names.push_back(entry.first);
    // The right side's columns: the parenthesized join's output names, nullptr when those could
    // not be worked out, or the table's known columns.
    const std::vector<std::string>* join_columns =
        group ? (group_columns ? &group_names : nullptr) : resolver.source_columns(join_table);
    // A NATURAL join with no writable USING list is left as it was, and its right side is not
    // added to `ordered`.
    if (natural && !write_natural_using(join, join_columns, columns))
      continue;
    if (group)
      ordered.insert(ordered.end(), inner[ji].begin(), inner[ji].end());
    else
      ordered.push_back(join_table);
    auto using_list = join->list(Slot::Using);

    std::vector<Node*> conditions;
    for (Node* entry : using_list) {
      std::string identifier(entry->name());
      std::string table;
      if (!entry->table_name().empty()) {
        table = named_left_source(entry, left, resolver);
      } else {
        for (const auto& [c, t] : columns)
          if (c == identifier)
            table = t;
      }
      if (group) {
        const std::vector<std::string>* right = nullptr;
        if (group_columns)
          for (const auto& [c, sources] : *group_columns)
            if (c == identifier)
              right = &sources;
        // A side that cannot be found is an error rather than a guess.
        if (table.empty() || !right)
          throw OptimizeError("Cannot automatically join: " + identifier + ".");
        conditions.push_back(make_eq(tree, make_column_ref(tree, identifier, table),
                                     merged_column_ref(tree, identifier, *right)));
        // The recorded tables are the left source followed by every inner source that holds the
        // column.
        std::vector<std::string> tied{table};
        tied.insert(tied.end(), right->begin(), right->end());
        record_using_sources(column_tables, identifier, tied);
        continue;
      }
      if (table.empty() || identifier.empty() || join_table.empty())
        throw OptimizeError("Cannot automatically join: " + identifier + ".");
      conditions.push_back(make_eq(tree, make_column_ref(tree, identifier, table),
                                   make_column_ref(tree, identifier, join_table)));
      // Entries keep first-seen order, and tables are added without duplicates. So a JOIN b USING
      // (id) JOIN c USING (id) records id as a, b, c.
      auto it = std::find_if(column_tables.begin(), column_tables.end(),
                             [&](const auto& e) { return e.first == identifier; });
      if (it == column_tables.end()) {
        column_tables.emplace_back(identifier, std::vector<std::string>{});
        it = column_tables.end() - 1;
      }
      for (const std::string& t : {table, join_table})
        if (!contains(it->second, t))
          it->second.push_back(t);
    }
    join->clear(Slot::Using);
    join->set(Slot::On, make_and(tree, conditions));
  }

  // Without USING columns, references are left alone.
  if (column_tables.empty())
    return column_tables;
  std::vector<Node*> columns(scope.columns().begin(), scope.columns().end());
  for (Node* column : columns) {
    // Only unqualified references are rewritten; t.id keeps naming its one table.
    if (!column->table_name().empty())
      continue;
    std::string name(column->name());
    const auto* tables = using_sources(column_tables, name);
    if (!tables)
      continue;
    Tree& tree = *column->owner;
    std::vector<Node*> coalesce;
    for (const std::string& t : *tables)
      coalesce.push_back(make_column_ref(tree, name, t));
    Node* replacement = make_coalesce(tree, coalesce);
    // A select item keeps its output name through an alias: SELECT id becomes COALESCE(a.id, b.id)
    // AS id. Anywhere else the bare COALESCE is used.
    if (column->parent == scope.expression())
      replacement = make_alias(tree, replacement, name, case_needs_quotes(name, tree.dialect()));
    scope.replace(column, replacement);
  }
  return column_tables;
}

} // namespace vellumark::sql
