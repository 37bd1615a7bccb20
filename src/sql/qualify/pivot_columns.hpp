// The output columns of PIVOT and UNPIVOT: the source's columns less those the clause consumes,
// then the columns it makes, named the way each warehouse names them.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sql/syntax/ast.hpp"
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

// The columns a PIVOT or UNPIVOT clause outputs when its input has `input` columns (names in
// the dialect's normal form); nullopt when the clause's shape leaves them unknown (IN ANY, a
// subquery of values).
std::optional<std::vector<std::string>>
pivot_output_columns(const Node* pivot, const std::vector<std::string>& input, Dialect dialect);

} // namespace vellumark::sql
