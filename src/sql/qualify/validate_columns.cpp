#include "sql/qualify/validate_columns.hpp"

#include "sql/syntax/errors.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

void validate_columns(Node* root) {
  ScopeTree scopes = build_scope(root);
  for (Scope* s : scopes.scopes()) {
    if (!s->is_select())
      continue;
    if (s->pivots().empty() && !s->is_correlated_subquery()) {
      for (Node* c : s->external_columns())
        throw OptimizeError("Column '" + generate(c, Dialect::Neutral, false) +
                            "' could not be resolved");
    }
    for (Node* c : s->unqualified_columns())
      throw OptimizeError("Column '" + generate(c, Dialect::Neutral, false) +
                          "' could not be resolved or is ambiguous");
  }
}

} // namespace vellumark::sql
