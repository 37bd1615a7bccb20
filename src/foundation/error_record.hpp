// The analysis error record: a problem found in one model travels inside the result as data
// (never thrown), and is printed as its Error dictionary.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dialect.hpp"
#include "foundation/json_value.hpp"

namespace vellumark::foundation {

enum class VellumarkErrorType {
  FILE_NOT_FOUND,
  DATABASE_ERROR,
  OPTIMIZE_ERROR,
  PARSE_ERROR,
  CYCLE_ERROR,
  NO_CONTENTS_ERROR,
  MISCELLANEOUS_ERROR,
};

inline constexpr std::array<VellumarkErrorType, 7> ALL_VELLUMARK_ERROR_TYPES = {
    VellumarkErrorType::FILE_NOT_FOUND,     VellumarkErrorType::DATABASE_ERROR,
    VellumarkErrorType::OPTIMIZE_ERROR,     VellumarkErrorType::PARSE_ERROR,
    VellumarkErrorType::CYCLE_ERROR,        VellumarkErrorType::NO_CONTENTS_ERROR,
    VellumarkErrorType::MISCELLANEOUS_ERROR};

// "FileNotFoundError", "DatabaseError", ...
std::string_view to_string(VellumarkErrorType type);

inline bool operator==(VellumarkErrorType type, std::string_view text) {
  return to_string(type) == text;
}

// {"sql": <sql split into lines, blank lines dropped, joined by "\n">, "adj_rules": "[a, b]"};
// an empty object when there is no SQL text. With `format_sql` the cleaned text is laid out by
// format_jinja_sql first.
Json build_sql_context(const std::optional<std::string>& sql,
                       const std::vector<std::string>& rule_names, bool format_sql = false);

// The SQL formatter's layout of Jinja-templated SQL, or the text unchanged when the formatter
// cannot take it apart.
std::string format_jinja_sql(const std::string& sql);

struct VellumarkCliError {
  std::string node_id;
  VellumarkErrorType type;
  std::optional<std::string> msg;
  DBTDialect dialect;
  // Absent until attach_context; then an Error context, or an empty object.
  std::optional<Json> context = std::nullopt;

  // Keys "node_id", "type", "msg", "dialect", "context" in this order; absent values as null.
  Json to_dict() const;
  // Text form: the Error dictionary as JSON.
  std::string to_string() const;
  // `rule_names`: the names of the optimisation rules in force, in order.
  void attach_context(const std::optional<std::string>& sql,
                      const std::vector<std::string>& rule_names, bool format_sql = false);
};

// The Error dictionaries of the records, in order; none gives [].
Json error_dicts(const std::optional<std::vector<VellumarkCliError>>& errors);

} // namespace vellumark::foundation
