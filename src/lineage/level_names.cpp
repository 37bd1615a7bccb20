/*
 * Renames query levels of a model AST in place, so that every CTE and derived table has a name no
 * other level, table or the model uses. It returns each named derived table with its name, query
 * and column aliases. A repeated CTE name, or one equal to the model name, gets a fresh suffixed
 * name, and table references resolving to that CTE follow it. Derived tables are visited from the
 * last scope back. A clashing one gets a fresh name, set on its alias and on every column
 * qualified by it. The scope tree is built once, before any rename.
 */
#include "lineage/level_names.hpp"

#include <set>
#include <unordered_map>

#include "sql/scope/scope.hpp"
#include "sql/syntax/builders.hpp"

namespace vellumark::lineage {

using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

std::string fresh(const std::string& base, std::set<std::string>& taken) {
  std::string name = base;
  // With base "t" and {"t", "t_2"} taken, this gives "t_3"; the result is taken at once, so later
  // calls avoid it.
  for (int n = 2; taken.count(name) != 0; ++n)
    name = base + "_" + std::to_string(n);
  taken.insert(name);
  return name;
}

void set_name(Node* holder, Slot slot, const std::string& name) {
  holder->set(slot, sql::make_identifier(*holder->owner, name));
}

// The alias node of a FROM item or CTE, made when it has none.
void set_alias(Node* item, const std::string& name) {
  Node* alias = item->get(Slot::Alias);
  if (alias != nullptr && alias->is(Kind::TableAlias))
    set_name(alias, Slot::This, name);
  else if (alias != nullptr)
    set_name(item, Slot::Alias, name);
  else
    item->set(Slot::Alias, sql::make_table_alias(*item->owner, name));
}

// The source that `qualifier` names where a column of `scope` stands: the nearest level whose
// sources carry that name.
const sql::Source* source_named(const sql::Scope* scope, std::string_view qualifier) {
  // Walks outward through parent scopes; nullptr when no level has the qualifier.
  for (; scope != nullptr; scope = scope->parent())
    if (const sql::Source* source = scope->selected_source(qualifier))
      return source;
  return nullptr;
}

} // namespace

std::vector<DerivedLevel> name_levels_apart(Node* model_ast, const std::string& model_name) {
  sql::ScopeTree scopes = sql::build_scope(model_ast);
  std::vector<DerivedLevel> derived;
  // An empty scope tree returns no levels and leaves the AST untouched.
  if (scopes.empty())
    return derived;
  // The model name is taken from the start, so no level is ever renamed to it.
  std::set<std::string> taken{model_name};
  // Only tables without a db part reserve their name.
  for (Node* table : sql::find_all(model_ast, Kind::Table))
    if (table->get(Slot::Db) == nullptr)
      taken.insert(std::string(table->name()));
  for (const sql::Scope* scope : scopes.scopes())
    for (const sql::Source& source : scope->selected_sources())
      if (source.is_table() || source.scope == nullptr)
        taken.insert(source.name);

  // CTEs in the order the model's sources list them; the first of a name keeps it.
  std::unordered_map<const sql::Scope*, std::string> cte_names;
  std::set<std::string> cte_taken;
  for (Node* cte : sql::find_all(model_ast, Kind::Cte)) {
    const Node* body = sql::unwrap_query(cte->get(Slot::This));
    const std::string name(cte->alias());
    const bool reused = cte_taken.count(name) != 0;
    cte_taken.insert(name);
    // The first CTE of a name keeps it unless the name is the model's own.
    if (!reused && name != model_name)
      continue;
    // Fresh names avoid both the reserved names and every CTE name seen so far; the new name joins
    // cte_taken so a later duplicate avoids it too.
    std::set<std::string> all = taken;
    all.insert(cte_taken.begin(), cte_taken.end());
    const std::string renamed = fresh(name, all);
    cte_taken.insert(renamed);
    set_alias(cte, renamed);
    for (const sql::Scope* scope : scopes.scopes())
      if (scope->expression() == body)
        cte_names[scope] = renamed;
  }
  for (const sql::Scope* scope : scopes.scopes()) {
    for (const sql::Source& source : scope->selected_sources()) {
      // Only table references that resolve to the scope of a renamed CTE are pointed at it.
      auto it = source.scope != nullptr && source.node->is(Kind::Table)
                    ? cte_names.find(source.scope)
                    : cte_names.end();
      if (it == cte_names.end())
        continue;
      // The old name becomes the alias before the table is renamed, so columns qualified by it
      // still resolve.
      if (source.node->alias().empty())
        set_alias(source.node, std::string(source.node->name()));
      set_name(source.node, Slot::This, it->second);
    }
  }

  // Derived tables read by name; one whose name another level has is renamed with its readers.
  taken.insert(cte_taken.begin(), cte_taken.end());
  std::unordered_map<const Node*, std::string> derived_names;
  const auto& order = scopes.scopes();
  // Scopes are visited in reverse order, so later levels claim their names first.
  for (auto level = order.rbegin(); level != order.rend(); ++level) {
    for (const sql::Source& source : (*level)->selected_sources()) {
      if (source.scope == nullptr || source.node->is(Kind::Table))
        continue;
      // Under a pivot with an alias of its own, the query reads the pivot's alias and the
      // derived table's alias names only the pivot's input.
      const auto pivots = source.node->list(Slot::Pivots);
      // Hidden: a pivot reads the source under a name other than the derived table's alias.
      const bool hidden = !pivots.empty() && source.name != source.node->alias();
      std::string name = hidden ? std::string(source.node->alias()) : source.name;
      // An unnamed derived table outside a pivot is not returned and is not renamed.
      if (name.empty() && !hidden)
        continue;
      // A hidden level with no alias is named "_pivot_input" (suffixed if taken). A hidden level's
      // alias changes now; other renames wait until the columns are requalified.
      if (name.empty() || taken.count(name) != 0) {
        name = fresh(name.empty() ? "_pivot_input" : name, taken);
        if (hidden)
          set_alias(source.node, name);
        else
          derived_names[source.node] = name;
      } else {
        taken.insert(name);
      }
      std::vector<std::string> columns;
      // Column aliases of the derived table, empty when it has none.
      if (const Node* alias = source.node->get(Slot::Alias))
        for (const Node* column : alias->list(Slot::Columns))
          columns.emplace_back(column->name());
      derived.push_back({name, source.scope->expression(), std::move(columns)});
    }
  }
  if (derived_names.empty())
    return derived;
  for (const sql::Scope* scope : scopes.scopes()) {
    // A column whose qualifier resolves to a renamed derived table takes the new name; aliases
    // change only afterwards, so lookups by the old qualifier still succeed.
    for (Node* column : scope->find_all({Kind::Column})) {
      const sql::Source* source = source_named(scope, column->table_name());
      const auto it = source != nullptr ? derived_names.find(source->node) : derived_names.end();
      if (it != derived_names.end())
        set_name(column, Slot::Table, it->second);
    }
  }
  for (const auto& [item, name] : derived_names)
    set_alias(const_cast<Node*>(item), name);
  return derived;
}

} // namespace vellumark::lineage
