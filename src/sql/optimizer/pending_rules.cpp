// Rules not written yet pass the tree through unchanged. Each rule's own file replaces its line
// here; this file goes when the last one lands.
#include "sql/optimizer/rules.hpp"

namespace vellumark::sql {

Node* pushdown_projections(Node* e, const RuleContext&) { return e; }
Node* normalize(Node* e, const RuleContext&) { return e; }
Node* unnest_subqueries(Node* e, const RuleContext&) { return e; }
Node* eliminate_subqueries(Node* e, const RuleContext&) { return e; }
Node* merge_subqueries(Node* e, const RuleContext&) { return e; }
Node* eliminate_ctes(Node* e, const RuleContext&) { return e; }
Node* quote_identifiers(Node* e, const RuleContext&) { return e; }

} // namespace vellumark::sql
