// MATCH_RECOGNIZE reads its input's columns through pattern symbols and shapes its own output:
// no rule may merge, prune or filter across it.
#include "rule_harness.hpp"

namespace vellumark::sql {
namespace {

using testing::RuleCase;

// Appended to each query below, so every case gives the clause the same input columns and the same
// measures.
constexpr const char* MATCHED =
    " MATCH_RECOGNIZE (PARTITION BY customer_id ORDER BY order_id MEASURES MAX(up.amount) AS "
    "top, CLASSIFIER() AS kind PATTERN (^ up+) DEFINE up AS amount > PREV(amount)) AS m";

struct Case {
  const char* rule;
  RuleCase c;
};

TEST(MatchRecognize, RulesLeaveTheClauseAndItsInputAlone) {
  const std::string derived =
      std::string("SELECT m.customer_id, m.top FROM (SELECT customer_id, order_id, amount FROM "
                  "orders WHERE amount > 0) AS s") +
      MATCHED;
  // The extra unused column gives pushdown_projections something it could prune, yet the case
  // still expects the query untouched.
  const std::string from_cte =
      std::string("WITH s AS (SELECT customer_id, order_id, amount, 1 AS unused FROM orders) "
                  "SELECT m.top FROM s") +
      MATCHED;
  const std::string filtered = derived + " WHERE m.top > 5";
  // The cases hold c_str pointers into derived, from_cte and filtered, so those strings must
  // outlive this array.
  const Case cases[] = {
      {"merge_subqueries",
       {"a derived input is not merged", Dialect::Snowflake, derived.c_str(), nullptr}},
      {"eliminate_subqueries",
       {"a derived input stays in place", Dialect::Snowflake, derived.c_str(), nullptr}},
      {"pushdown_projections",
       {"the columns the clause reads stay in its input", Dialect::Snowflake, from_cte.c_str(),
        nullptr}},
      {"pushdown_predicates",
       {"a filter on a measure stays outside", Dialect::Snowflake, filtered.c_str(), nullptr}},
      {"eliminate_ctes",
       {"a CTE read by the clause stays", Dialect::Snowflake, from_cte.c_str(), nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // A one-element span lets each single case run through check_rule_cases under its own rule
    // name. SCOPED_TRACE names the rule that failed.
    testing::check_rule_cases(c.rule, std::span<const RuleCase>(&c.c, 1));
  }
}

} // namespace
} // namespace vellumark::sql
