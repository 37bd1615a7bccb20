/*
 * Finds the columns qualification left unbound and reports them. column_problems walks the select
 * scopes, inner levels first. It collects qualifiers that name no source, then unqualified
 * columns, marking each unqualified one that no source lists. validate_columns turns the first
 * problem into an OptimizeError.
 */
#include "sql/qualify/validate_columns.hpp"

#include <algorithm>

#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"
#include "sql/syntax/errors.hpp"
#include "sql/syntax/generator.hpp"

namespace vellumark::sql {
namespace {

// This is true only when every source's columns are known and none of them lists the column. One
// source with unknown columns gives false. A level with no sources gives true.
bool listed_by_no_source(const Scope& scope, Resolver& resolver, std::string_view column) {
  for (const Source& source : scope.selected_sources()) {
    const auto* columns = resolver.source_columns(source.name);
    if (columns == nullptr || std::find(columns->begin(), columns->end(), column) != columns->end())
      return false;
  }
  return true;
}

} // namespace

std::vector<ColumnProblem> column_problems(Node* root) {
  std::vector<ColumnProblem> out;
  ScopeTree scopes = build_scope(root);
  for (Scope* s : scopes.scopes()) {
    if (!s->is_select())
      continue;
    // External columns are not reported beside a pivot or in a correlated subquery, where a
    // qualifier may name an outer or pivot output.
    if (s->pivots().empty() && !s->is_correlated_subquery()) {
      for (const Node* c : s->external_columns())
        out.push_back({ColumnProblem::Kind::UNRESOLVED_QUALIFIER, c});
    }
    const auto unqualified = s->unqualified_columns();
    if (unqualified.empty())
      continue;
    // An empty schema with no inference means only the columns the sources themselves provide are
    // known.
    const Schema no_schema(root->owner->dialect());
    Resolver resolver(*s, no_schema, /*infer_schema=*/false);
    for (const Node* c : unqualified)
      out.push_back(
          {ColumnProblem::Kind::UNQUALIFIED, c, listed_by_no_source(*s, resolver, c->name())});
  }
  return out;
}

void validate_columns(Node* root) {
  const auto problems = column_problems(root);
  if (problems.empty())
    return;
  const ColumnProblem& first = problems.front();
  const std::string text = generate(first.column, Dialect::Neutral, false);
  // The first problem decides the message; the rest are not reported.
  if (first.kind == ColumnProblem::Kind::UNRESOLVED_QUALIFIER)
    throw OptimizeError("Column '" + text + "' could not be resolved");
  throw OptimizeError("Column '" + text + "' could not be resolved or is ambiguous");
}

} // namespace vellumark::sql
