/*
 * Merges JSON objects by folding each later mapping into the one before it, key by key and
 * recursively.
 */
#include "foundation/dictionaries.hpp"

namespace vellumark::foundation {

void deep_merge(Json& earlier, const Json& later) {
  for (const auto& [key, value] : later.as_object()) {
    Json* existing = earlier.find(key);
    if (existing == nullptr) {
      earlier.set(key, value);
    } else if (existing->is_object() && value.is_object()) {
      deep_merge(*existing, value);
    } else if (existing->is_array() && value.is_array()) {
      for (const auto& item : value.as_array())
        existing->push_back(item);
    } else {
      *existing = value;
    }
  }
}

Json merge_dicts(std::vector<Json> dicts) {
  if (dicts.empty())
    return Json::object();
  // For [A, B, C], C is merged into B, then B into A, and A is returned. A list under the same key
  // ends up as A's items, then B's, then C's. The vector is taken by value, so these merges edit
  // its copies.
  for (std::size_t i = dicts.size() - 1; i > 0; --i)
    deep_merge(dicts[i - 1], dicts[i]);
  return std::move(dicts.front());
}

} // namespace vellumark::foundation
