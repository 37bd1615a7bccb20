// Relation placeholders: the one identifier that stands for a project relation in the SQL
// under analysis. It is made from the relation name by a per-dialect rule and holds the marker
// "_____" where the name had its dots, which tells it from CTE names and aliases.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/dialect.hpp"
#include "foundation/ordered_map.hpp"

namespace vellumark::lineage {

inline constexpr std::string_view PLACEHOLDER_MARKER = "_____";

// The placeholder of one relation name by the dialect's rule alone.
std::string relation_placeholder(std::string_view relation_name, foundation::DBTDialect dialect);

// Relation name -> placeholder for every relation name of `node_lookup` (unique id ->
// relation name), in its order. The rule folds case and drops BigQuery projects, quotes and
// hyphens, so different relations can come out alike: a placeholder already taken by another
// relation gets a numbered suffix, while spellings of one relation share theirs.
foundation::OrderedMap<std::string, std::string>
build_find_replace_dict(const foundation::OrderedMap<std::string, std::string>& node_lookup,
                        foundation::DBTDialect dialect);

// Unique id -> the node's own placeholder. Nodes that name one relation (a model and a source
// declared over its table) are different nodes: the first keeps the relation's placeholder
// from `find_replace_dict`, each later one gets one of its own.
foundation::OrderedMap<std::string, std::string>
build_node_placeholders(const foundation::OrderedMap<std::string, std::string>& node_lookup,
                        const foundation::OrderedMap<std::string, std::string>& find_replace_dict,
                        foundation::DBTDialect dialect);

// `text` with every whole word that is a key of `written` (placeholder -> relation name)
// replaced by its value: messages name relations as the project does.
std::string names_as_written(std::string_view text,
                             const std::unordered_map<std::string, std::string>& written);

} // namespace vellumark::lineage
