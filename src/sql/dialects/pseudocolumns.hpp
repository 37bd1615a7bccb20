// Pseudocolumns: names a warehouse lets queries read from a table without listing them among
// its columns; star expansion leaves them out.
#pragma once
#include <span>
#include <string_view>

#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

std::span<const std::string_view> pseudocolumns(Dialect dialect);
// Case-insensitive membership test.
bool is_pseudocolumn(std::string_view name, std::span<const std::string_view> list);

} // namespace vellumark::sql
