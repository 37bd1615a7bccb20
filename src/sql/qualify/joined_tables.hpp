// Joins in parentheses: an alias over them hides the tables inside, and USING or NATURAL joins
// inside them tie columns of the sources within the parentheses only.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sql/qualify/expand_using.hpp"

namespace vellumark::sql {

// `(a JOIN b USING (k)) AS j` exposes only j's columns, as a derived table does: each aliased
// group among the FROM items of `scopes` becomes `(SELECT * FROM a JOIN b USING (k)) AS j`,
// which binds the same way everywhere. Returns whether any was, so the scopes need building anew.
bool wrap_aliased_joined_tables(const ScopeTree& scopes);

// The columns a group of joins offers the joins around it, each with the sources whose column
// it is (several for a column merged by USING), in the order of the sources.
using JoinedColumns = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Turns the USING and NATURAL joins inside `group` (a JoinedTable of `scope`, nested groups
// first) into ON joins and records their columns in `tables`. Returns the group's columns;
// nullopt when a source's columns are unknown. As outside parentheses, a USING column that
// either side does not list (or whose columns are unknown) raises the join error.
std::optional<JoinedColumns> expand_joined_table(Node* group, Scope& scope, Resolver& resolver,
                                                 UsingColumnTables& tables);

// The names of the selected sources inside `group`, nested groups included.
std::vector<std::string> joined_source_names(const Node* group, const Scope& scope);

// `column` read from the merged sources: one reference, or COALESCE over several.
Node* merged_column_ref(Tree& tree, std::string_view column,
                        const std::vector<std::string>& sources);

// Records that `column` ties `sources` together, keeping their order ahead of what was there.
void record_using_sources(UsingColumnTables& tables, std::string_view column,
                          const std::vector<std::string>& sources);

} // namespace vellumark::sql
