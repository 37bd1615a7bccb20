// Shared by the rule tests: qualify SQL text the way the lineage path does, run one rule, print
// the result in the dialect, and check that the printed text reads back as the same tree.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "rule_helpers.hpp"

namespace vellumark::sql::testing {

struct GoldenRuleCase {
  std::string_view name;
  Dialect dialect;
  std::string_view input;
  std::string_view expected; // "" when the rule must leave the qualified text as it is
};

inline std::string apply_rule(RuleFunction rule, std::string_view sql, Dialect dialect,
                              const SchemaMapping& mapping = shop_schema()) {
  return after_rule(sql, dialect, rule, mapping);
}

// Runs each case; a case without an expected text must come out as qualification left it.
inline void check_rule_cases(RuleFunction rule, std::span<const GoldenRuleCase> cases,
                             const SchemaMapping& mapping = shop_schema()) {
  for (const GoldenRuleCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    try {
      std::string expected = c.expected.empty() ? qualified(c.input, c.dialect, mapping)
                                                : std::string(c.expected);
      EXPECT_EQ(apply_rule(rule, c.input, c.dialect, mapping), expected);
    } catch (const SqlError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

} // namespace vellumark::sql::testing
