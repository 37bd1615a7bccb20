// The optimiser: rewrite rules that simplify a qualified tree before its columns are traced.
// Every rule keeps the query's meaning in every dialect; where a rewrite is not safe it leaves
// that part of the tree as it is.
#pragma once
#include <optional>
#include <span>
#include <string_view>

#include "sql/scope/schema.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// What every rule gets besides the tree: the prepared schema and the dialect of the tree.
struct RuleContext {
  SchemaPtr schema;
  Dialect dialect = Dialect::Neutral;
};

// A rule rewrites the tree in place and returns its (possibly new) root.
using RuleFunction = Node* (*)(Node* expression, const RuleContext& context);

struct OptimizerRule {
  std::string_view name;
  RuleFunction apply;
};

// The ten rules of the lineage analysis, in the order they run.
std::span<const OptimizerRule> optimizer_rules();
// The rule sequence of a validation-only run: none.
std::span<const OptimizerRule> validate_rules();
// A rule of `optimizer_rules()` by name, or nullptr.
const OptimizerRule* optimizer_rule_named(std::string_view name);

// Applies `rules` in order to a qualified tree and returns the new root. Throws OptimizeError
// for what a rule cannot handle.
Node* optimize(Node* expression, const SchemaArg& schema, std::optional<Dialect> dialect,
               std::span<const OptimizerRule> rules);

} // namespace vellumark::sql
