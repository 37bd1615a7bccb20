// The editor of dbt properties files: sets a model's description and its columns'
// descriptions, keeping comments, key order and every line it does not need to touch.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace vellumark::project {

// Decodes the Base64 JSON record, then edits the file at `yaml_file_path` under an edit lock and
// rewrites it (see foundation::rewrite_file). Any failure throws before the file is touched.
void modify_yaml(const std::string& yaml_file_path,
                 const std::optional<std::string>& modifications_data);

// The record from its Base64 text: an object with "modelName" and an object "changes".
foundation::Json decode_modifications(const std::optional<std::string>& modifications_data);

// The edited text of a properties file (indentation brought to mapping 2, sequence 4, offset 2).
std::string apply_modifications(std::string_view yaml_text, const foundation::Json& modifications);

} // namespace vellumark::project
