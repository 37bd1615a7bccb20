// Function arguments that are not plain expressions: MODEL m and TABLE t (machine-learning and
// vector-search table functions), and x HAVING MAX y (ANY_VALUE's bound).
#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {

Node* Parser::parse_table_argument() {
  if (!d_.table_arguments || !(is_kw("MODEL") || is_kw("TABLE")))
    return nullptr;
  const Token& next = peek(1);
  if ((next.type != TokenType::Word && next.type != TokenType::QuotedIdent) || is_reserved(next) ||
      is_op("(", 2))
    return nullptr;
  Node* arg = make(Kind::TableArgument, to_ascii_upper(advance().text));
  Node* table = make(Kind::Table);
  parse_table_name(table);
  arg->set(Slot::This, table);
  return arg;
}

Node* Parser::parse_having_bound(Node* arg) {
  if (!d_.table_arguments || !is_kw("HAVING") || !(is_kw("MAX", 1) || is_kw("MIN", 1)))
    return arg;
  advance();
  Node* bound = make(Kind::HavingMax, to_ascii_upper(advance().text));
  bound->set(Slot::This, arg);
  bound->set(Slot::Expression, parse_expression());
  return bound;
}

} // namespace vellumark::sql
