// The field names of structs, from a type text or a literal: what an UNNEST of an array of
// structs exposes as columns.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// Fields of STRUCT<...> or of the element of ARRAY<STRUCT<...>>, written in `dialect`; absent
// for any other type or a text that does not read as a type.
std::optional<std::vector<std::string>> struct_type_fields(std::string_view type, Dialect dialect);

// The columns that a select-list UNNEST of a value of `type` gives where the dialect expands
// structs there (DuckDB): a struct's fields; with `recursive`, through lists and nested structs
// down to their leaves. Absent for any other type.
std::optional<std::vector<std::string>> unnest_expanded_fields(std::string_view type,
                                                               Dialect dialect, bool recursive);

// Fields of the structs in an array literal ([STRUCT(1 AS a)], ARRAY<STRUCT<a INT64>>[...]).
std::optional<std::vector<std::string>> array_literal_fields(const Node* array);

} // namespace vellumark::sql
