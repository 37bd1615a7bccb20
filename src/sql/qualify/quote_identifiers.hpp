// Identifier quoting: with `identify` every identifier is quoted, else only those that would
// not read back as the same name unquoted (keywords, odd characters, case the dialect folds).
#pragma once
#include "sql/dialects/dialect.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

Node* quote_identifiers(Node* root, Dialect dialect, bool identify = true);

} // namespace vellumark::sql
