// A small layout formatter for Jinja-templated SQL, used to show SQL in error contexts. It only
// moves white space between tokens: quoted text, comments and Jinja tags stay exactly as
// written, and letter case is never changed (some warehouses compare table names by case).
#pragma once
#include <string>
#include <string_view>

#include "foundation/error.hpp"

namespace vellumark::foundation {

// The formatter's own refusal: the text cannot be taken apart into tokens (an unterminated
// quote, comment or Jinja tag, or brackets that do not pair up).
class SqlFormatError : public VellumarkError {
public:
  using VellumarkError::VellumarkError;
};

// Default layout: one space between tokens (none inside calls, before commas, around dots and
// "::"), each clause (select, from, where, joins, group by, ...) and each Jinja statement tag on
// a line of its own, indented four spaces per open bracket; a line comment ends its line.
// Throws SqlFormatError for text it cannot take apart.
std::string format_templated_sql(std::string_view sql);

} // namespace vellumark::foundation
