#include "sql/qualify/pivot_statement.hpp"

#include "sql/qualify/expand_columns_exprs.hpp"
#include "sql/scope/pivot_columns.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::sql {
namespace {

// ON COLUMNS(...) (UNPIVOT's usual form) as the columns it selects, in the source's order.
void expand_on_columns(Node* pq, const std::vector<std::string>& input) {
  std::vector<Node*> items(pq->list(Slot::On).begin(), pq->list(Slot::On).end());
  for (Node* item : items) {
    if (!is_columns_call(item))
      continue;
    auto selects = columns_matcher(item->list(Slot::Args)[0]);
    if (!selects)
      continue;
    std::vector<Node*> columns;
    for (const std::string& c : input)
      if (selects(c))
        columns.push_back(make_column_ref(*pq->owner, c, ""));
    // No match is the warehouse's error to report.
    if (columns.empty())
      continue;
    item->replace_with(columns);
  }
}

// The implicit row keys of a PIVOT written out: the same rows, the same column order.
void add_group_by(Node* pq, const std::vector<std::string>& input) {
  auto used = pivot_statement_read_columns(pq);
  if (!used)
    return;
  Node* group = pq->owner->make(Kind::Group);
  for (const std::string& c : input)
    if (std::find(used->begin(), used->end(), c) == used->end())
      group->append(Slot::Expressions, make_column_ref(*pq->owner, c, ""));
  if (!group->list(Slot::Expressions).empty())
    pq->set(Slot::Group, group);
}

} // namespace

void qualify_pivot_statement(Scope& scope, Resolver& resolver) {
  Node* pq = scope.expression();
  if (pq->kind != Kind::PivotQuery || scope.selected_sources().size() != 1)
    return;
  const auto* input = resolver.source_columns(scope.selected_sources()[0].name);
  if (!input)
    return;
  expand_on_columns(pq, *input);
  if (!pq->has(flag::UNPIVOT) && !pq->get(Slot::Group))
    add_group_by(pq, *input);
  scope.clear_cache();
}

} // namespace vellumark::sql
