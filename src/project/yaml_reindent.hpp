// Brings a YAML document's block indentation to mapping 2, sequence 4, offset 2, moving only
// the lines whose indentation differs; comments and scalar texts move with their entries.
#pragma once
#include <string>
#include <string_view>

#include "foundation/yaml_tree.hpp"

namespace vellumark::project {

// `tree` is parse_yaml_tree(text). A text already in that indentation comes back unchanged.
std::string reindent_yaml(std::string_view text, const foundation::YamlNode& tree);

} // namespace vellumark::project
