// Reserved words of a dialect, in upper case.
#pragma once
#include <string_view>

#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

// Never a bare name (column, table, function argument).
bool is_reserved_word(std::string_view upper_word, const DialectSpec& d);
// Ends an expression where an implicit alias could stand, so an alias of that name needs quotes.
bool is_alias_stop_word(std::string_view upper_word, const DialectSpec& d);

} // namespace vellumark::sql
