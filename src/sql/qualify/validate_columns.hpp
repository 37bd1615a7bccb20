// Column validation: a qualified tree in which a column names no source, or a column stayed
// without a qualifier, is an OptimizeError.
#pragma once
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

void validate_columns(Node* root);

} // namespace vellumark::sql
