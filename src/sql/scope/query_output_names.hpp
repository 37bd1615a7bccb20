// The output column names of a query: a SELECT's items, a set operation's by position from its
// first branch, or by name (BY NAME, CORRESPONDING) from the names its branches share.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sql/dialects/dialect.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// The name of an unnamed item at `position`: _col_N in the dialect's case.
std::string generated_output_name(size_t position, Dialect dialect);

// Absent while a star stands in a select list that decides the names.
std::optional<std::vector<std::string>> query_output_names(const Node* query);

} // namespace vellumark::sql
