// eliminate_joins: a LEFT JOIN goes when the query reads nothing of its right side and that
// side matches at most one row per left row: a derived table or CTE whose GROUP BY keys or
// DISTINCT outputs are all equated with the left side in the ON. Every left row then comes out
// exactly once either way. Nothing else is removed.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "sql/optimizer/condition_edits.hpp"
#include "sql/optimizer/expression_traits.hpp"
#include "sql/optimizer/join_kinds.hpp"
#include "sql/optimizer/rules.hpp"
#include "sql/optimizer/source_outputs.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {
namespace {

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The right side's outputs that the ON equates with something of the left side alone.
std::vector<std::string_view> equated_outputs(Node* on, std::string_view right) {
  std::vector<std::string_view> keys;
  for (Node* conjunct : conjuncts(on)) {
    if (conjunct->kind != Kind::Eq)
      continue;
    Node* sides[2] = {conjunct->get(Slot::This), conjunct->get(Slot::Expression)};
    for (int i = 0; i < 2; ++i) {
      Node* mine = sides[i];
      Node* other = sides[1 - i];
      if (!mine || !other || mine->kind != Kind::Column || mine->table_name() != right)
        continue;
      auto tables = column_tables(other);
      // A value drawn anew for every pair of rows could match several right rows.
      if (!contains(tables, right) && !contains(tables, "") && !contains_query(other) &&
          is_deterministic(other))
        keys.push_back(mine->name());
    }
  }
  return keys;
}

// Whether the query gives at most one row per value of the `keys` outputs.
bool unique_on(const Source& source, const std::vector<std::string_view>& keys) {
  Node* select = source.scope->expression();
  auto outputs = source_outputs(source);
  if (!outputs || !select->list(Slot::Laterals).empty() || !select->text.empty())
    return false;
  for (const QueryOutput& output : *outputs)
    if (contains_row_returning(output.expression))
      return false;
  auto is_key = [&](Node* expression) {
    for (const QueryOutput& output : *outputs)
      if (equal(output.expression, expression) && contains(keys, output.name) &&
          output_named(*outputs, output.name) == output.expression)
        return true;
    return false;
  };
  if (Node* distinct = select->get(Slot::Distinct); distinct && distinct->kids.empty()) {
    bool all = !outputs->empty();
    for (const QueryOutput& output : *outputs)
      all = all && is_key(output.expression);
    if (all)
      return true;
  }
  Node* group = select->get(Slot::Group);
  if (!group || group->has(flag::ALL) || group->list(Slot::Expressions).empty())
    return false;
  for (Node* item : group->list(Slot::Expressions)) {
    if (item->kind == Kind::Rollup || item->kind == Kind::Cube || item->kind == Kind::GroupingSets)
      return false;
    Node* expression = item;
    // GROUP BY 2: the second output.
    if (item->kind == Kind::Literal && !item->has(flag::STRING)) {
      size_t at = 0;
      for (char c : item->text)
        at = c >= '0' && c <= '9' ? at * 10 + static_cast<size_t>(c - '0') : 0;
      if (at == 0 || at > outputs->size())
        return false;
      expression = (*outputs)[at - 1].expression;
    }
    if (!is_key(expression))
      return false;
  }
  return true;
}

// Whether anything of the select, the join itself and the CTE definitions aside, reads the
// source `name`; nested queries count, as they may read it too.
bool read_elsewhere(Node* select, Node* join, std::string_view name) {
  for (size_t i = 0; i < select->kids.size(); ++i) {
    Node* part = select->kids[i];
    if (part == join || select->kid_slots[i] == Slot::With)
      continue;
    for (Node* column : find_all(part, Kind::Column))
      if (column->table_name() == name)
        return true;
  }
  return false;
}

bool removable(Scope& scope, Node* join) {
  if (join_type(join) != JoinType::Left || !join->get(Slot::On))
    return false;
  const Source* source = nullptr;
  for (const Source& s : scope.selected_sources())
    if (s.node == join->get(Slot::This))
      source = &s;
  if (!source || !source->scope || !source->scope->is_select() ||
      source->node->kind == Kind::Lateral || !source->node->list(Slot::Pivots).empty() ||
      source->node->get(Slot::Sample) || source->scope->is_correlated_subquery())
    return false;
  // An unqualified column, a star, USING or NATURAL might read the right side.
  if (!scope.unqualified_columns().empty())
    return false;
  for (Node* other : scope.expression()->list(Slot::Joins))
    if (!other->list(Slot::Using).empty() || other->text.find("NATURAL") != std::string::npos)
      return false;
  for (Node* item : scope.expression()->list(Slot::Expressions))
    if (item->kind == Kind::Star)
      return false;
  if (read_elsewhere(scope.expression(), join, source->name))
    return false;
  return unique_on(*source, equated_outputs(join->get(Slot::On), source->name));
}

} // namespace

Node* eliminate_joins(Node* expression, const RuleContext&) {
  ScopeTree scopes = build_scope(expression);
  for (Scope* scope : scopes.scopes()) {
    if (!scope->is_select())
      continue;
    std::vector<Node*> joins(scope->expression()->list(Slot::Joins).begin(),
                             scope->expression()->list(Slot::Joins).end());
    for (Node* join : joins)
      if (removable(*scope, join)) {
        join->detach();
        scope->clear_cache();
      }
  }
  return expression;
}

} // namespace vellumark::sql
