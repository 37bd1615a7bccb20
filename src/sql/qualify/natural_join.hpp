// NATURAL joins: a NATURAL join stands for a USING join on every column that its source shares
// with the sources before it; writing that list lets the USING expansion bind and merge them.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

bool is_natural_join(const Node* join);

// Writes the shared columns as the join's USING list and drops the word NATURAL. `preceding`
// maps each column of the earlier sources to the first source that lists it. Leaves the join
// as written, and returns false, when the joined source's columns are unknown or none is
// shared.
bool write_natural_using(Node* join, const std::vector<std::string>* join_columns,
                         const std::vector<std::pair<std::string, std::string>>& preceding);

} // namespace vellumark::sql
