// Identifiers built from resolved names: quoted where the dialect would otherwise fold the name
// into another one, so that the SQL reads back as the same name.
#pragma once
#include <string>
#include <string_view>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// Whether an unquoted `name` would be folded into a different name by the dialect.
bool case_needs_quotes(std::string_view name, Dialect dialect);
// `name` always in the dialect's identifier quotes, escaped so that the warehouse reads it back
// unchanged: for names written into SQL outside a tree.
std::string quoted_identifier(std::string_view name, Dialect dialect);
void append_quoted_identifier(std::string& out, std::string_view name, const DialectSpec& dialect);
Node* make_name(Tree& tree, std::string_view name);
// Words that read as a call without parentheses (CURRENT_DATE), unless a dot and a name follow.
bool is_no_paren_function(std::string_view word);
// `table.name`, or `name` alone when `table` is empty.
Node* make_column_ref(Tree& tree, std::string_view name, std::string_view table);

} // namespace vellumark::sql
