/*
 * Returns the tail of a string list after the first element that contains a given text, and maps a
 * Json value to Python-style truthiness.
 */
#include "foundation/iterators.hpp"

namespace vellumark::foundation {

std::vector<std::string> get_values_after(const std::vector<std::string>& lst,
                                          std::string_view text) {
  for (std::size_t i = 0; i < lst.size(); ++i) {
    if (lst[i].find(text) != std::string::npos) {
      // Copying starts one past the match, so a match on the last element gives an empty list;
      // e.g. {"a","xb","c"} with "x" gives {"c"}.
      return std::vector<std::string>(lst.begin() + static_cast<std::ptrdiff_t>(i) + 1, lst.end());
    }
  }
  return {};
}

bool is_truthy(const Json& value) {
  switch (value.type()) {
  case JsonType::Null:
    return false;
  case JsonType::Bool:
    return value.as_bool();
  case JsonType::Int:
  case JsonType::UInt:
  case JsonType::Double:
    // Every number kind is tested through its double value, so any nonzero Int or UInt is true.
    return value.as_double() != 0;
  default:
    // Each remaining type is true exactly when empty() is false.
    return !value.empty();
  }
}

} // namespace vellumark::foundation
