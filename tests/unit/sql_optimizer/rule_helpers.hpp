// Shared by the rule tests: parse, qualify as the lineage path does, run one rule, print, and
// check that the printed text reads back as the rewritten tree.
#pragma once
#include <gtest/gtest.h>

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
  EXPECT_TRUE(equal(reread->root(), root))
      << "reads back differently: " << printed << "\n"
      << structure(root) << "\n"
      << structure(reread->root());
  return printed;
}

// The SQL of `text` after qualification alone: what a rule that must not fire gives back.
inline std::string qualified_only(std::string_view text, Dialect dialect,
                                  const SchemaArg& schema = shop_schema()) {
  return after_rule(text, dialect, [](Node* e, const RuleContext&) { return e; }, schema);
}

} // namespace vellumark::sql::testing
