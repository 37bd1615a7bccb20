/*
 * Each dialect spec carries its own pseudocolumn list; is_pseudocolumn scans it in order,
 * comparing ASCII letters without case, and answers false for an empty list.
 */
#include "sql/dialects/pseudocolumns.hpp"

#include "foundation/ascii.hpp"

namespace vellumark::sql {

// The lists live with each dialect's definition.
std::span<const std::string_view> pseudocolumns(Dialect dialect) {
  return dialect_spec(dialect).pseudocolumns;
}

bool is_pseudocolumn(std::string_view name, std::span<const std::string_view> list) {
  for (std::string_view p : list) {
    if (foundation::equals_ascii_case_blind(p, name))
      return true;
  }
  return false;
}

} // namespace vellumark::sql
