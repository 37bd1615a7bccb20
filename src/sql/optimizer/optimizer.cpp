/*
 * Holds the fixed sequence of ten named rules and runs a chosen sequence over a tree. `optimize`
 * builds one context from the schema and dialect, passes it to each rule in turn, feeds the root
 * each rule returns to the next, and hands every new root with its rule's name to the step checks.
 */
#include "sql/optimizer/optimizer.hpp"

#include <array>

#include "sql/optimizer/rules.hpp"
#include "sql/syntax/tree_check.hpp"

namespace vellumark::sql {
namespace {

// When `optimizer_rules()` is passed to `optimize`, rules run in this array's order.
constexpr std::array<OptimizerRule, 10> RULES{{
    {"pushdown_projections", pushdown_projections},
    {"normalize", normalize},
    {"unnest_subqueries", unnest_subqueries},
    {"pushdown_predicates", pushdown_predicates},
    {"optimize_joins", optimize_joins},
    {"eliminate_subqueries", eliminate_subqueries},
    {"merge_subqueries", merge_subqueries},
    {"eliminate_joins", eliminate_joins},
    {"eliminate_ctes", eliminate_ctes},
    {"quote_identifiers", quote_identifiers},
}};

} // namespace

std::span<const OptimizerRule> optimizer_rules() {
  return RULES;
}

std::span<const OptimizerRule> validate_rules() {
  return {};
}

const OptimizerRule* optimizer_rule_named(std::string_view name) {
  for (const auto& rule : RULES)
    if (rule.name == name)
      return &rule;
  return nullptr;
}

Node* optimize(Node* expression, const SchemaArg& schema, std::optional<Dialect> dialect,
               std::span<const OptimizerRule> rules) {
  // A missing dialect becomes Neutral, and this one context is shared by every rule.
  RuleContext context{ensure_schema(schema, dialect), dialect.value_or(Dialect::Neutral)};
  StepChecks checks(expression, context.dialect);
  for (const auto& rule : rules) {
    // A rule may return a different root, so reassigning here keeps the next rule and the check on
    // the current tree.
    expression = rule.apply(expression, context);
    checks.after(expression, rule.name);
  }
  return expression;
}

} // namespace vellumark::sql
