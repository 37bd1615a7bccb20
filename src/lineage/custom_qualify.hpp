// The lineage's qualification pass: named entries over the SQL toolkit's qualification, whose
// step order is the pass's and whose USING expansion applies the strict rule (a USING column
// must come from a source that stands before the join, or the pass fails with "Cannot
// automatically join: <column>.").
#pragma once
#include <optional>
#include <string_view>

#include "sql/syntax/ast.hpp"
#include "sql/qualify/expand_using.hpp"
#include "sql/qualify/qualify.hpp"
#include "sql/scope/resolver.hpp"
#include "sql/scope/schema.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::lineage {

// Qualifies `expression` in place and returns it. Options keep the toolkit's defaults
// (alias references expanded, columns qualified and validated, every identifier quoted).
sql::Node* qualify(sql::Node* expression, std::optional<sql::Dialect> dialect,
                   const sql::SchemaArg& schema = {}, const sql::QualifyOptions& options = {});
// The same with the dialect given by its value text ("postgres", ...).
sql::Node* qualify(sql::Node* expression, std::string_view dialect,
                   const sql::SchemaArg& schema = {}, const sql::QualifyOptions& options = {});

// The column step: every scope of the tree, inner scopes first.
sql::Node* qualify_columns_func_custom(sql::Node* expression, const sql::SchemaArg& schema,
                                       bool expand_alias_refs = true,
                                       std::optional<bool> infer_schema = std::nullopt);

// Rewrites the scope's USING joins as ON joins and returns the sources tied per column.
sql::UsingColumnTables _expand_using(sql::Scope& scope, sql::Resolver& resolver);

} // namespace vellumark::lineage
