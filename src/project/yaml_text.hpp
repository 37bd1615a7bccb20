// dbt's YAML files: reading them into JSON values, and editing a mapping of a YAML text so that
// every byte the edit does not touch stays as it was (profiles.yml holds comments, credentials
// and Jinja that a re-rendering could disturb).
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/json_value.hpp"

namespace vellumark::project {

class YamlError : public foundation::VellumarkError {
public:
  using foundation::VellumarkError::VellumarkError;
};

// A key that a lookup path needs is missing; the message is the key, quoted as Python shows a
// KeyError.
class YamlKeyError : public YamlError {
public:
  using YamlError::YamlError;
};

// The first document of the text (null for an empty one). Plain scalars follow the YAML 1.2
// core schema; aliases and merge keys ("<<") are resolved.
foundation::Json parse_yaml(std::string_view text);

// A flow scalar that reads back as `value` under YAML 1.1 and 1.2 readers alike. With
// `literal_jinja`, text that dbt would render as Jinja is wrapped so that it stays the text.
std::string render_yaml_scalar(const foundation::Json& value, bool literal_jinja = false);

// The whole value in block style: nested keys 2 columns deeper than their parent, a sequence's
// dash 2 columns deeper than its key and its content 4.
std::string render_yaml_document(const foundation::Json& value);

// Edits the entries of one block or flow mapping inside a YAML text.
class YamlMappingEditor {
public:
  // `path`: the keys that lead from the root to the mapping. Throws YamlKeyError for a missing
  // key and YamlError when the text is no YAML or the node is no mapping of its own (an alias).
  YamlMappingEditor(std::string text, const std::vector<std::string>& path);
  ~YamlMappingEditor();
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
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace vellumark::project
