// Edits one mapping of profiles.yml so that every byte the edit does not touch stays as it was
// (the file holds comments, credentials and Jinja that a re-rendering could disturb).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "foundation/yaml_load.hpp"
#include "foundation/yaml_splice.hpp"
#include "foundation/yaml_tree.hpp"

namespace vellumark::project {

// The profile code names the reader's error as its own.
using foundation::YamlError;

// A key that a lookup path needs is missing; the message is the key, quoted as Python shows a
// KeyError.
class YamlKeyError : public YamlError {
public:
  using YamlError::YamlError;
};

// Edits the entries of one block or flow mapping inside a YAML text.
class YamlMappingEditor {
public:
  // `path`: the keys that lead from the root to the mapping. Throws YamlKeyError for a missing
  // key and YamlError when the text is no YAML or the node is no mapping of its own (an alias).
  YamlMappingEditor(std::string text, const std::vector<std::string>& path);
  // The editor points into its own tree.
  YamlMappingEditor(const YamlMappingEditor&) = delete;
  YamlMappingEditor& operator=(const YamlMappingEditor&) = delete;

  // Whether the mapping itself (not a merged one) holds the key.
  bool has_key(std::string_view key) const;
  // Replaces the bytes of the key's scalar value, or adds "key: value" as the mapping's first
  // entry (an explicit key also overrides one that a merge key brings in). The value is
  // written as literal text, never as a template that dbt would render.
  void set(std::string_view key, const foundation::Json& value);
  // The text with every edit applied.
  std::string result() const;

private:
  std::string text_;
  foundation::YamlNode root_;
  const foundation::YamlNode* mapping_ = nullptr;
  std::vector<foundation::Splice> edits_;
};

} // namespace vellumark::project
