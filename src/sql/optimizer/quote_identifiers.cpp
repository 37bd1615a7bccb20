// The last rule: every identifier in the dialect's quotes, so that the optimised text reads back
// with the exact names the lineage traced, whatever the dialect folds. Qualification's own
// quoting step does the work; names that are syntax (keyword arguments, lambda parameters) stay
// bare there too.
#include "sql/qualify/quote_identifiers.hpp"
#include "sql/optimizer/rules.hpp"

namespace vellumark::sql {

Node* quote_identifiers(Node* expression, const RuleContext& context) {
  return quote_identifiers(expression, context.dialect, true);
}

} // namespace vellumark::sql
