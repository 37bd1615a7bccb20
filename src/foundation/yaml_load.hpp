// Reading a YAML text into a JSON value, as dbt's own loader sees dbt_project.yml and
// profiles.yml.
#pragma once
#include <string_view>

#include "foundation/error.hpp"
#include "foundation/json_value.hpp"

namespace vellumark::foundation {

// Its message begins "Invalid YAML".
class YamlError : public VellumarkError {
public:
  using VellumarkError::VellumarkError;
  // The same error found in `file`: "Invalid YAML in <file>: ...".
  YamlError(const YamlError& error, const std::string& file);
};

// The first document of the text (null for an empty one). Plain scalars follow the YAML 1.2
// core schema; aliases and merge keys ("<<") are resolved; a key twice in one mapping is an
// error. Text that is not UTF-8 (a UTF-16 file, say) is refused as a whole, as dbt refuses it.
// Throws YamlError.
Json parse_yaml(std::string_view text);

} // namespace vellumark::foundation
