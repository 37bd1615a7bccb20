// USING expansion: joins written with USING become joins with an ON condition, and the columns
// they join on become COALESCE over the sources that were tied together.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

// Column name to the sources tied together for it, both in insertion order.
using UsingColumnTables = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A USING column must be listed by a source that stands before the join, else the join error
// "Cannot automatically join: <column>." is raised; no other source is guessed.
UsingColumnTables expand_using(Scope& scope, Resolver& resolver);

// The sources of `column` in `tables`, or nullptr.
const std::vector<std::string>* using_sources(const UsingColumnTables& tables,
                                              std::string_view column);

} // namespace vellumark::sql
