// Identifier normalisation: every identifier in the form the warehouse resolves it to, so that
// names compare as plain text afterwards.
#pragma once
#include <string>
#include <string_view>

#include "sql/dialects/name_case.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// Folds every identifier of the tree in place; returns `root`.
Node* normalize_identifiers(Node* root, Dialect dialect);

} // namespace vellumark::sql
