// Identifier normalisation: every identifier in the form the warehouse resolves it to, so that
// names compare as plain text afterwards.
#pragma once
#include <string>
#include <string_view>

#include "sql/syntax/ast.hpp"
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

// The name as the dialect resolves it; `is_table` marks parts of a table path.
std::string normalize_name(std::string_view name, bool quoted, Dialect dialect,
                           bool is_table = false);

// Folds every identifier of the tree in place; returns `root`.
Node* normalize_identifiers(Node* root, Dialect dialect);

} // namespace vellumark::sql
