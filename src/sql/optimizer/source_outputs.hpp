// The columns a CTE or derived table offers to the query that selects from it, with the
// select-list expression behind each, so that rules can see through the name.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "sql/scope/scope.hpp"

namespace vellumark::sql {

struct QueryOutput {
  std::string_view name; // "" for an unnamed expression
  Node* expression;      // the select-list item without its alias
};

// The outputs of a source whose scope's query is a SELECT, in order; a column list on the CTE
// or the derived table's alias renames them by position. Absent for a set operation, a star
// still in the select list or a column list of another length.
std::optional<std::vector<QueryOutput>> source_outputs(const Source& source);
// The expression of the one output of that name; nullptr when there is none or more than one.
Node* output_named(const std::vector<QueryOutput>& outputs, std::string_view name);

} // namespace vellumark::sql
