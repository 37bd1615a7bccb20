// The optimiser rules' test harness: qualify SQL text the way the lineage path does, run one
// rule, print the result in the dialect, and check that the printed text reads back as the
// rewritten tree. Case tables name their rule as the rule table does.
#pragma once
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "../sql_qualify/helpers.hpp"
#include "sql/optimizer/optimizer.hpp"

namespace vellumark::sql::testing {

// The SQL of `text` after qualification and `rule`, in `dialect`.
inline std::string after_rule(std::string_view text, Dialect dialect, RuleFunction rule,
                              const SchemaArg& schema = shop_schema()) {
  auto tree = parse_one(text, dialect);
  SchemaPtr prepared = ensure_schema(schema, dialect);
  Node* root = qualify_query(tree->root(), dialect, prepared, lineage_qualify_options());
  root = rule(root, RuleContext{prepared, dialect});
  std::string printed = generate(root, dialect, false);
  auto reread = parse_one(printed, dialect);
  EXPECT_TRUE(equal(reread->root(), root)) << "reads back differently: " << printed << "\n"
                                           << structure(root) << "\n"
                                           << structure(reread->root());
  return printed;
}

// The SQL of `text` after qualification alone: what a rule that must not fire gives back.
inline std::string qualified_only(std::string_view text, Dialect dialect,
                                  const SchemaArg& schema = shop_schema()) {
  return after_rule(
      text, dialect, [](Node* e, const RuleContext&) { return e; }, schema);
}

struct RuleCase {
  const char* name;
  Dialect dialect;
  const char* input;
  const char* expected; // nullptr: the rule leaves the qualified query as it is
};

// Runs each case through the rule of the rule table named `rule`. A name the table lacks stops
// the test before any case runs.
inline void check_rule_cases(std::string_view rule, std::span<const RuleCase> cases,
                             const SchemaMapping& schema = shop_schema()) {
  const OptimizerRule* found = optimizer_rule_named(rule);
  ASSERT_NE(found, nullptr) << "no optimizer rule is named \"" << rule << "\"";
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const std::string before = qualified_only(c.input, c.dialect, schema);
      const std::string after = after_rule(c.input, c.dialect, found->apply, schema);
      EXPECT_EQ(after, c.expected != nullptr ? std::string(c.expected) : before);
    } catch (const SqlError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

} // namespace vellumark::sql::testing
