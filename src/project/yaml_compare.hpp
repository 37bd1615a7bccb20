// Comparing YAML documents by what they load as, so that the properties editor can prove that
// its re-indentation and its edits left everything else as it was.
#pragma once
#include <cstddef>
#include <vector>

#include "foundation/yaml_tree.hpp"

namespace vellumark::project {

// Whether two nodes load as the same value: scalars by content and by how they resolve, an alias
// of a scalar as that scalar, collections item by item. Layout, comments and anchor names aside.
bool same_meaning(const foundation::YamlNode& a, const foundation::YamlNode& b);

// What one edit of a properties file may change.
struct EditScope {
  std::size_t models_key = foundation::NO_POS;  // pair index of "models" in the root mapping
  std::size_t model_index = foundation::NO_POS; // the edited entry of "models"; NO_POS: appended
  bool description = false;                     // the model's "description" may change
  bool columns = false;                         // the model's "columns" may change or be added
  std::vector<std::size_t> column_indexes; // entries of "columns" whose "description" may change
};

// Whether `after` loads as `before` apart from what `scope` allows: a changed or added
// description of the model and of the listed columns, new column entries at the end of
// "columns", and a new model entry at the end of "models" when none was edited in place.
bool differs_only_within(const foundation::YamlNode& before, const foundation::YamlNode& after,
                         const EditScope& scope);

} // namespace vellumark::project
