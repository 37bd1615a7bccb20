// Table qualification: every table read under an alias (its own name when it has none), base
// tables given the default schema and catalog, unaliased derived tables given generated names.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

Node* qualify_tables(Node* root, const std::optional<std::string>& db = std::nullopt,
                     const std::optional<std::string>& catalog = std::nullopt);

// A name of the form _q_N (in the dialect's case) not yet used in `taken`; records it there.
std::string next_generated_alias(std::vector<std::string>& taken, Dialect dialect);

} // namespace vellumark::sql
