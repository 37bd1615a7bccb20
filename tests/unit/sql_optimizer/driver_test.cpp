/*
 * Checks the fixed run order of optimizer_rules, the rule list's validation, and lookup of a rule
 * by name through optimizer_rule_named.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/optimizer/optimizer.hpp"

namespace vellumark::sql {
namespace {

TEST(OptimizerDriver, RulesRunInTheAnalysisOrderAndAreFoundByName) {
  std::vector<std::string> names;
  for (const auto& rule : optimizer_rules())
    names.emplace_back(rule.name);
  // The expected list is the whole sequence in run order, so adding, dropping or moving a rule
  // must change it here.
  EXPECT_EQ(names,
            (std::vector<std::string>{"pushdown_projections", "normalize", "unnest_subqueries",
                                      "pushdown_predicates", "optimize_joins",
                                      "eliminate_subqueries", "merge_subqueries", "eliminate_joins",
                                      "eliminate_ctes", "quote_identifiers"}));
  EXPECT_TRUE(validate_rules().empty());
  ASSERT_NE(optimizer_rule_named("normalize"), nullptr);
  // qualify is not one of the listed rules, so looking it up gives null.
  EXPECT_EQ(optimizer_rule_named("qualify"), nullptr);
}

} // namespace
} // namespace vellumark::sql
