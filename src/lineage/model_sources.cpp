#include "lineage/model_sources.hpp"

#include "lineage/level_names.hpp"
#include "sql/scope/query_output_names.hpp"
#include "sql/scope/scope.hpp"
#include "sql/syntax/builders.hpp"

namespace vellumark::lineage {

using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

// The select branches of a query, left to right, through every level of set operations.
std::vector<Node*> select_branches(Node* query) {
  std::vector<Node*> out;
  std::vector<Node*> stack{query};
  while (!stack.empty()) {
    Node* n = sql::unwrap_query(stack.back());
    stack.pop_back();
    if (n == nullptr)
      continue;
    if (!sql::is_set_operation(n->kind)) {
      out.push_back(n);
      continue;
    }
    const auto branches = sql::set_branches(n);
    stack.insert(stack.end(), branches.rbegin(), branches.rend());
  }
  return out;
}

std::size_t projection_count(const Node* select) {
  return select->is(Kind::Select) ? select->list(Slot::Expressions).size() : 0;
}

// A set operation's columns are named by its first branch, position by position; without
// plain names there (a star) or when matched by name, each branch keeps its own.
std::vector<std::string> set_operation_names(const Node* set_operation, const Node* first) {
  std::vector<std::string> names;
  if (set_operation->has(sql::flag::BY_NAME) || !first->is(Kind::Select))
    return names;
  for (const Node* projection : first->list(Slot::Expressions)) {
    const std::string_view name = projection->output_name();
    if (name.empty() || name == "*" || projection->is(Kind::Star))
      return {};
    names.emplace_back(name);
  }
  return names;
}

// Whether every set operation down to the select branches matches by name: names then never
// change hands, so a branch column the result does not name reaches no output.
bool matched_by_name(Node* query) {
  std::vector<Node*> stack{query};
  while (!stack.empty()) {
    Node* n = sql::unwrap_query(stack.back());
    stack.pop_back();
    if (n == nullptr || !sql::is_set_operation(n->kind))
      continue;
    if (!n->has(sql::flag::BY_NAME))
      return false;
    stack.push_back(n->get(Slot::This));
    stack.push_back(n->get(Slot::Expression));
  }
  return true;
}

void append_branches(std::vector<ModelSource>& sources, const std::string& name, Node* query) {
  Node* unwrapped = sql::unwrap_query(query);
  const auto branches = select_branches(query);
  if (unwrapped == nullptr || !sql::is_set_operation(unwrapped->kind) || branches.empty()) {
    sources.push_back({name, query});
    return;
  }
  const auto names = set_operation_names(unwrapped, branches.front());
  std::vector<std::string> matched;
  if (matched_by_name(unwrapped)) {
    if (auto result = sql::query_output_names(unwrapped))
      matched = std::move(*result);
  }
  for (Node* branch : branches) {
    const bool by_position = projection_count(branch) == names.size();
    sources.push_back({name, branch, by_position ? names : std::vector<std::string>{}, matched});
  }
}

void set_plain_name(Node* holder, Slot slot, std::string_view name) {
  holder->set(slot, sql::make_identifier(*holder->owner, std::string(name)));
}

// The table that a qualifier names where the column stands: the query level's own sources
// first, then those of the levels around it (a correlated subquery reads them). Only the
// nearest source of that name counts, so an alias in a subquery never captures a column of the
// enclosing query that names a CTE or another table the same way.
const Node* table_read_as(const sql::Scope* scope, std::string_view qualifier) {
  if (qualifier.empty())
    return nullptr;
  for (; scope != nullptr; scope = scope->parent()) {
    if (const sql::Source* source = scope->selected_source(qualifier))
      return source->is_table() ? source->node : nullptr;
  }
  return nullptr;
}

} // namespace

std::vector<ModelSource> model_sources(Node* model_ast, const std::string& model_name) {
  std::vector<ModelSource> sources;
  const std::vector<DerivedLevel> derived = name_levels_apart(model_ast, model_name);
  for (Node* cte : sql::find_all(model_ast, Kind::Cte)) {
    append_branches(sources, std::string(cte->alias()), cte->get(Slot::This));
    cte->detach();
  }
  append_branches(sources, model_name, model_ast);
  for (const DerivedLevel& level : derived) {
    if (level.column_names.empty() || !level.query->is(Kind::Select)) {
      append_branches(sources, level.name, level.query);
      continue;
    }
    // Columns renamed by the alias's list take its names by position.
    const bool by_position = projection_count(level.query) == level.column_names.size();
    sources.push_back(
        {level.name, level.query, by_position ? level.column_names : std::vector<std::string>{}});
  }
  for (Node* with : sql::find_all(model_ast, Kind::With))
    with->detach();
  // Emptied WITH clauses, also those of CTE queries that no longer hang below the root.
  for (const auto& source : sources) {
    for (Node* with : sql::find_all(source.query, Kind::With))
      with->detach();
  }
  return sources;
}

void rewrite_aliases(const std::vector<ModelSource>& sources) {
  for (const auto& source : sources) {
    const sql::ScopeTree scopes = sql::build_scope(source.query);
    for (const sql::Scope* scope : scopes.scopes()) {
      for (Node* column : scope->find_all({Kind::Column})) {
        const Node* table = table_read_as(scope, column->table_name());
        if (table != nullptr && !table->alias().empty() && table->alias() != table->name())
          set_plain_name(column, Slot::Table, table->name());
      }
    }
    for (Node* table : sql::find_all(source.query, Kind::Table)) {
      const std::string_view alias = table->alias();
      if (alias.empty() || alias == table->name())
        continue;
      Node* table_alias = table->get(Slot::Alias);
      if (table_alias->is(Kind::TableAlias))
        set_plain_name(table_alias, Slot::This, table->name());
      else
        set_plain_name(table, Slot::Alias, table->name());
    }
  }
}

} // namespace vellumark::lineage
