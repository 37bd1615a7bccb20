// Typed number literals written with a suffix (1L, 2Y, 1.5BD): the suffix letters and the type
// each stands for. The tree holds them as casts, so other dialects print a plain CAST.
#pragma once
#include <string_view>

namespace vellumark::sql {

// The type a suffix names ("L" -> "BIGINT"), case-insensitively; "" for none.
std::string_view suffix_type(std::string_view suffix);
// The suffix that writes a type back ("BIGINT" -> "L"); "" for none.
std::string_view type_suffix(std::string_view type);

} // namespace vellumark::sql
