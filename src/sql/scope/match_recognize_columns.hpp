// The output columns of MATCH_RECOGNIZE: one row per match gives the partition columns then the
// measures; all rows per match gives the input's columns then the measures.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// `input` is the source's columns, or nullptr when unknown; nullopt when the outputs depend on
// unknown input columns or a partition expression that is no plain column.
std::optional<std::vector<std::string>>
match_recognize_output_columns(const Node* match, const std::vector<std::string>* input);

} // namespace vellumark::sql
