/*
 * Builds identifier and column nodes for resolved names, quoting a name only when the dialect's
 * case folding would turn it into another name. It also writes any name in the dialect's
 * identifier quotes for SQL built outside a tree.
 */
#include "sql/syntax/names.hpp"

#include "sql/dialects/name_case.hpp"
#include "sql/syntax/builders.hpp"

namespace vellumark::sql {

bool case_needs_quotes(std::string_view name, Dialect dialect) {
  return normalize_name(name, false, dialect) != name;
}

void append_quoted_identifier(std::string& out, std::string_view name, const DialectSpec& d) {
  out += d.quote_open;
  for (char c : name) {
    // With backslash escapes, the closing quote and the backslash each get a backslash before
    // them; otherwise a closing quote is doubled, so in double quotes a"b is written "a""b".
    if (d.identifier_backslash_escapes && (c == d.quote_close || c == '\\'))
      out += '\\';
    else if (c == d.quote_close)
      out += c;
    out += c;
  }
  out += d.quote_close;
}

std::string quoted_identifier(std::string_view name, Dialect dialect) {
  std::string out;
  append_quoted_identifier(out, name, dialect_spec(dialect));
  return out;
}

Node* make_name(Tree& tree, std::string_view name) {
  return make_identifier(tree, name, case_needs_quotes(name, tree.dialect()));
}

Node* make_column_ref(Tree& tree, std::string_view name, std::string_view table) {
  Node* c = tree.make(Kind::Column);
  if (!table.empty())
    c->set(Slot::Table, make_name(tree, table));
  c->set(Slot::This, make_name(tree, name));
  return c;
}

} // namespace vellumark::sql
