// Parsing SQL text into a syntax tree, and splitting a script into statements.
#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "sql/dialects/dialect.hpp"
#include "sql/syntax/ast.hpp"
#include "sql/syntax/errors.hpp"
#include "sql/syntax/token.hpp"

namespace vellumark::sql {

// Nesting deeper than this (parentheses, subqueries, unary operators) is a ParseError.
inline constexpr int MAX_NESTING = 500;
// Trees deeper than this (not counting left-deep operator chains) are a ParseError; every
// recursive writer stays well within its own bound on such trees.
inline constexpr int MAX_TREE_DEPTH = 500;

// The tree of the first statement of `sql`, with comments attached to nodes. Throws ParseError.
std::unique_ptr<Tree> parse_one(std::string_view sql, Dialect dialect);
// The same from the tokens of `sql` that a caller already holds, so that it is read only once.
std::unique_ptr<Tree> parse_one(std::string_view sql, Dialect dialect, std::vector<Token> tokens);
// `dialect` is a dialect value text ("bigquery", ...; "" for the default). Throws ParseError for
// an unknown dialect too.
std::unique_ptr<Tree> parse_one(std::string_view sql, std::string_view dialect);

// The statements of a script, split at top-level semicolons; blank statements are dropped. Text
// that cannot be tokenized comes back whole, so that parsing it reports the error.
std::vector<std::string_view> split_statements(std::string_view sql, Dialect dialect);

} // namespace vellumark::sql
