#include "project/yaml_column_entries.hpp"

#include <vector>

namespace vellumark::project {

using foundation::scalar_equals_text;
using foundation::YamlNode;

namespace {

constexpr int MAX_MERGE_DEPTH = 64;

// The latest node before `before` that defines `anchor`, searched in document order.
void latest_definition(const YamlNode& node, const std::string& anchor, std::size_t before,
                       const YamlNode*& found) {
  if (node.start >= before)
    return;
  if (node.kind != YamlNode::Kind::Alias && node.anchor == anchor)
    found = &node;
  for (const auto& child : node.items)
    latest_definition(child, anchor, before, found);
}

bool is_merge_key(const YamlNode& key) {
  return key.is_scalar() && key.style == YamlNode::Style::Plain && key.value == "<<";
}

const YamlNode* lookup(const YamlNode& root, const YamlNode& node, std::string_view key,
                       int depth) {
  const YamlNode* map = resolve_alias(root, node);
  if (map == nullptr || !map->is_mapping() || depth > MAX_MERGE_DEPTH)
    return nullptr;
  for (std::size_t i = 0; i < map->pair_count(); ++i) {
    if (!is_merge_key(map->key(i)) && scalar_equals_text(map->key(i), key))
      return &map->val(i);
  }
  for (std::size_t i = 0; i < map->pair_count(); ++i) {
    if (!is_merge_key(map->key(i)))
      continue;
    const YamlNode* source = resolve_alias(root, map->val(i));
    if (source == nullptr)
      continue;
    std::vector<const YamlNode*> sources;
    if (source->is_sequence()) {
      for (const auto& item : source->items)
        sources.push_back(&item);
    } else {
      sources.push_back(source);
    }
    for (const YamlNode* s : sources) {
      if (const YamlNode* found = lookup(root, *s, key, depth + 1))
        return found;
    }
  }
  return nullptr;
}

// Whether some node refers to `target` through an alias in a way that would show a change of
// the target's "description". `holder` is the mapping whose merge key holds the alias, if any.
bool shown_elsewhere(const YamlNode& root, const YamlNode& node, const YamlNode& target,
                     const YamlNode* holder) {
  if (node.kind == YamlNode::Kind::Alias) {
    if (node.anchor != target.anchor || resolve_alias(root, node) != &target)
      return false;
    if (holder == nullptr)
      return true;
    // A merge shows the target's description unless the holder has one of its own or an
    // earlier merge source gives one.
    return lookup(root, *holder, "description", 0) == lookup(root, target, "description", 0);
  }
  for (std::size_t i = 0; i < node.items.size(); ++i) {
    const bool merged = node.is_mapping() && i % 2 == 1 && is_merge_key(node.items[i - 1]);
    // Only a merge key's value (an alias or a list of them) has a holder.
    const YamlNode* child_holder = merged ? &node : (node.is_sequence() ? holder : nullptr);
    if (shown_elsewhere(root, node.items[i], target, child_holder))
      return true;
  }
  return false;
}

} // namespace

const YamlNode* resolve_alias(const YamlNode& root, const YamlNode& node) {
  if (node.kind != YamlNode::Kind::Alias)
    return &node;
  const YamlNode* found = nullptr;
  latest_definition(root, node.anchor, node.start, found);
  return found;
}

const YamlNode* loaded_value(const YamlNode& root, const YamlNode& map, std::string_view key) {
  return lookup(root, map, key, 0);
}

bool loads_as_mapping(const YamlNode& root, const YamlNode& entry) {
  const YamlNode* node = resolve_alias(root, entry);
  return node != nullptr && node->is_mapping();
}

std::string anchor_shared_by_others(const YamlNode& root, const YamlNode& entry) {
  if (entry.kind == YamlNode::Kind::Alias || entry.anchor.empty())
    return "";
  return shown_elsewhere(root, root, entry, nullptr) ? entry.anchor : "";
}

} // namespace vellumark::project
