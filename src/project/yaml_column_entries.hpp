// Column entries as dbt loads them: an entry may be an alias of a mapping defined elsewhere, or
// a mapping that takes keys (even its "name") from others through merge keys ("<<").
#pragma once
#include <string>
#include <string_view>

#include "foundation/yaml_tree.hpp"

namespace vellumark::project {

// The node an alias refers to (the latest definition of its anchor before it); the node itself
// when it is no alias; nullptr for an alias of an unknown anchor.
const foundation::YamlNode* resolve_alias(const foundation::YamlNode& root,
                                          const foundation::YamlNode& node);

// The value of `key` in a mapping as loaded: its own pair first, then the mappings its merge
// keys bring in, in order. Works through aliases; nullptr when no such key.
const foundation::YamlNode* loaded_value(const foundation::YamlNode& root,
                                         const foundation::YamlNode& map, std::string_view key);

// Whether the entry loads as a mapping (a mapping, or an alias of one).
bool loads_as_mapping(const foundation::YamlNode& root, const foundation::YamlNode& entry);

// The anchor of `entry` when a change of its "description" would also show in another entry
// that refers to it (an alias, or a merge without a "description" of its own); else empty.
std::string anchor_shared_by_others(const foundation::YamlNode& root,
                                    const foundation::YamlNode& entry);

} // namespace vellumark::project
