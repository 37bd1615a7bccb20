#include "sql/dialects/pseudocolumns.hpp"

namespace vellumark::sql {

// The lists live with each dialect's definition.
std::span<const std::string_view> pseudocolumns(Dialect dialect) {
  return dialect_spec(dialect).pseudocolumns;
}

bool is_pseudocolumn(std::string_view name, std::span<const std::string_view> list) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (std::string_view p : list) {
    if (p.size() != name.size())
      continue;
    bool same = true;
    for (size_t i = 0; i < p.size() && same; ++i)
      same = lower(p[i]) == lower(name[i]);
    if (same)
      return true;
  }
  return false;
}

} // namespace vellumark::sql
