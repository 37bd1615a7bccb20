// The optimiser's rules, one file each.
#pragma once
#include "sql/optimizer/optimizer.hpp"

namespace vellumark::sql {

// Each rule takes the tree's root and the run's context and returns the root to carry on with;
// pushdown_predicates edits the tree in place and hands back the node it was given.
Node* pushdown_projections(Node* expression, const RuleContext& context);
Node* normalize(Node* expression, const RuleContext& context);
Node* unnest_subqueries(Node* expression, const RuleContext& context);
Node* pushdown_predicates(Node* expression, const RuleContext& context);
Node* optimize_joins(Node* expression, const RuleContext& context);
Node* eliminate_subqueries(Node* expression, const RuleContext& context);
Node* merge_subqueries(Node* expression, const RuleContext& context);
Node* eliminate_joins(Node* expression, const RuleContext& context);
Node* eliminate_ctes(Node* expression, const RuleContext& context);
// quote_identifiers reads only the context's dialect and passes it to qualification's quoting step
// with its last flag set.
Node* quote_identifiers(Node* expression, const RuleContext& context);

} // namespace vellumark::sql
