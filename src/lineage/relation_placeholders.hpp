// Relation placeholders: the one identifier that stands for a project relation in the SQL
// under analysis. It is made from the relation name by a per-dialect rule and holds the marker
// "_____" where the name had its dots, which tells it from CTE names and aliases.
#pragma once
#include <string>
#include <string_view>

#include "foundation/dialect.hpp"
#include "lineage/ordered_text_map.hpp"

namespace vellumark::lineage {

inline constexpr std::string_view PLACEHOLDER_MARKER = "_____";

// The placeholder of one relation name by the dialect's rule alone.
std::string relation_placeholder(std::string_view relation_name, foundation::DBTDialect dialect);

// Relation name -> placeholder for every relation name of `node_lookup` (unique id ->
// relation name), in its order. The rule folds case and drops BigQuery projects, quotes and
// hyphens, so different relations can come out alike: a placeholder already taken by another
// relation gets a numbered suffix, while spellings of one relation share theirs.
OrderedTextMap<std::string> build_find_replace_dict(const OrderedTextMap<std::string>& node_lookup,
                                                    foundation::DBTDialect dialect);

} // namespace vellumark::lineage
