// Star expansion: `*` and `t.*` become the columns they stand for, in source order, with
// EXCEPT/EXCLUDE, REPLACE and RENAME applied; a USING column appears once as COALESCE over its
// sources; pseudocolumns are left out. A star whose sources' columns are unknown stays.
#pragma once
#include <span>
#include <string_view>

#include "sql/qualify/expand_using.hpp"
#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

void expand_stars(Scope& scope, Resolver& resolver, const UsingColumnTables& using_column_tables,
                  std::span<const std::string_view> pseudocolumns);

} // namespace vellumark::sql
