// Deep merge of JSON mappings.
#pragma once
#include <vector>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

// Merges `later` into `earlier`: new keys are added, two objects merge recursively, two lists
// are joined (earlier's items first), anything else is replaced by the later value.
void deep_merge(Json& earlier, const Json& later);

// All mappings merged, later ones winning, lists joined in order: none gives an empty object.
// The merge runs from the end, as if each mapping absorbed the merge of all that follow it.
Json merge_dicts(std::vector<Json> dicts);

} // namespace vellumark::foundation
