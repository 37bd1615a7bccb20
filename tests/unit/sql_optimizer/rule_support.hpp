// Shared by the rule tests: qualify a statement the way the lineage does, run one rule, print
// it, and check that the printed text reads back as the same tree.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "rule_helpers.hpp"

namespace vellumark::sql::testing {

struct RuleCase {
  const char* name;
  Dialect dialect;
  const char* input;
  const char* expected; // nullptr: the rule leaves the qualified query as it is
};

// The qualified query, and the query after `rule` alone.
struct RuleRun {
  std::string before;
  std::string after;
};

inline RuleRun run_rule(std::string_view rule, Dialect dialect, std::string_view sql,
                        const SchemaMapping& schema = shop_schema()) {
  const OptimizerRule* found = optimizer_rule_named(rule);
  EXPECT_NE(found, nullptr) << rule;
  return {qualified_only(sql, dialect, schema), after_rule(sql, dialect, found->apply, schema)};
}

inline void check_cases(std::string_view rule, std::span<const RuleCase> cases,
                        const SchemaMapping& schema = shop_schema()) {
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    RuleRun run = run_rule(rule, c.dialect, c.input, schema);
    EXPECT_EQ(run.after, c.expected ? std::string(c.expected) : run.before);
  }
}

} // namespace vellumark::sql::testing
