// Joins in parentheses used as one source: a LEFT JOIN (b JOIN c ON ...) ON ..., and telling
// them apart from a parenthesized query ((SELECT ...) AS q JOIN t ON ...).
#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {

size_t Parser::matching_paren(size_t k) const {
  int open = 0;
  for (size_t i = k;; ++i) {
    const Token& t = peek(i);
    if (t.type == TokenType::End)
      return 0;
    if (is_op("(", i)) {
      ++open;
    } else if (is_op(")", i) && --open == 0) {
      return i;
    }
  }
}

bool Parser::paren_holds_query(size_t k) const {
  if (!paren_starts_query(k))
    return false;
  if (!is_op("(", k + 1))
    return true;
  // ((...) ...: a query only when the inner parentheses close into a set operation, a query
  // tail or the outer parenthesis.
  size_t close = matching_paren(k + 1);
  if (close == 0)
    return true; // let the query parser say what is missing
  size_t after = close + 1;
  if (is_op(")", after))
    return paren_holds_query(k + 1);
  for (std::string_view w :
       {"UNION", "EXCEPT", "MINUS", "INTERSECT", "ORDER", "LIMIT", "OFFSET", "FETCH"})
    if (is_kw(w, after))
      return true;
  return set_operation_side_at(after) > 0;
}

bool Parser::paren_aliased(size_t k) const {
  size_t close = matching_paren(k);
  if (close == 0)
    return false;
  const Token& t = peek(close + 1);
  return is_kw("AS", close + 1) || t.type == TokenType::QuotedIdent ||
         (t.type == TokenType::Word && !is_alias_stop(t) && !is_join_word(t.text));
}

bool Parser::paren_holds_comma(size_t k) const {
  int open = 0;
  for (size_t i = k;; ++i) {
    if (peek(i).type == TokenType::End)
      return false;
    if (is_op("(", i)) {
      ++open;
    } else if (is_op(")", i)) {
      if (--open == 0)
        return false;
    } else if (open == 1 && is_op(",", i)) {
      return true;
    }
  }
}

Node* Parser::parse_joined_table() {
  DepthGuard guard(*this);
  Node* group = make(Kind::JoinedTable);
  attach(group);
  expect_op("(");
  group->set(Slot::This, parse_source());
  parse_joins(group);
  expect_op(")");
  return group;
}

} // namespace vellumark::sql
