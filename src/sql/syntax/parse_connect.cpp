// Hierarchical queries: START WITH and CONNECT BY, in either order, after the FROM sources.
#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {

Node* Parser::parse_connect() {
  if (!d_.connect_by)
    return nullptr;
  bool start_first = is_kw("START") && is_kw("WITH", 1);
  if (!start_first && !(is_kw("CONNECT") && is_kw("BY", 1)))
    return nullptr;
  Node* c = make(Kind::Connect);
  if (match_kws({"START", "WITH"}))
    c->set(Slot::Start, parse_expression());
  expect_kw("CONNECT");
  expect_kw("BY");
  c->set(Slot::Expression, parse_expression());
  if (!start_first && match_kws({"START", "WITH"})) {
    c->set(Slot::Start, parse_expression());
    c->flags |= flag::ALT;
  }
  return c;
}

} // namespace vellumark::sql
