// Reading a YAML file (dbt_project.yml, profiles.yml) with errors that name the file.
#pragma once
#include <filesystem>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

// parse_yaml of the file's text. A file that cannot be read throws
// std::filesystem::filesystem_error; a malformed one YamlError, "Invalid YAML in <file>: ...".
Json load_yaml_file(const std::filesystem::path& path);

} // namespace vellumark::foundation
