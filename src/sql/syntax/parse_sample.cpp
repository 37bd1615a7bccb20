// Sampling clauses (TABLESAMPLE, SAMPLE, USING SAMPLE) and two sources of their own: ROWS FROM
// (...) and the PIVOT statement.
#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {
namespace {
constexpr std::string_view METHODS[] = {"BERNOULLI", "SYSTEM", "ROW", "BLOCK", "RESERVOIR"};

bool is_method(std::string_view word) {
  for (std::string_view m : METHODS)
    if (ieq(word, m))
      return true;
  return false;
}
} // namespace

// The size and its unit: 10 PERCENT, 10 ROWS, and where the warehouse writes it, 10%. There the
// size is a single term, so that 10% (bernoulli) is not read as a modulo.
static void parse_sample_size(Parser& p, Node* s) {
  s->set(Slot::This, p.d_.using_sample ? p.parse_primary() : p.parse_expression());
  if (p.d_.using_sample && p.match_op("%"))
    s->set(Slot::Unit, p.make(Kind::Var, "%"));
  else if (p.match_kw("PERCENT"))
    s->flags |= flag::PERCENT;
  else if (p.match_kw("ROWS"))
    s->flags |= flag::ROWS;
}

Node* Parser::parse_sample_body(Node* s) {
  DepthGuard guard(*this);
  if (peek().type == TokenType::Word && is_method(peek().text) && is_op("(", 1)) {
    s->text = to_ascii_upper(advance().text);
    expect_op("(");
    parse_sample_size(*this, s);
    expect_op(")");
  } else if (d_.using_sample && !is_op("(")) {
    // DuckDB: the size first, then (method[, seed])
    parse_sample_size(*this, s);
    if (is_op("(") && peek(1).type == TokenType::Word && is_method(peek(1).text)) {
      advance();
      s->set(Slot::Name, make(Kind::Var, to_ascii_upper(advance().text)));
      if (match_op(","))
        s->set(Slot::Expression, parse_expression());
      expect_op(")");
      return s;
    }
  } else {
    expect_op("(");
    if (match_kw("BUCKET")) {
      s->set(Slot::This, parse_binary(level::ADDITIVE));
      expect_kw("OUT");
      expect_kw("OF");
      s->set(Slot::High, parse_binary(level::ADDITIVE));
    } else {
      parse_sample_size(*this, s);
    }
    expect_op(")");
  }
  if ((is_kw("REPEATABLE") || is_kw("SEED")) && is_op("(", 1)) {
    if (is_kw("SEED"))
      s->flags |= flag::KEYWORD;
    skip(2);
    s->set(Slot::Expression, parse_expression());
    expect_op(")");
  }
  return s;
}

// ROWS FROM (f(...), g(...)): a table function whose call holds the functions zipped together.
Node* Parser::parse_rows_from() {
  skip(2);
  Node* tf = make(Kind::TableFunction);
  attach(tf);
  Node* fn = make(Kind::Function, "ROWS FROM");
  DepthGuard guard(*this);
  expect_op("(");
  do {
    std::string name = parse_function_name();
    if (!is_op("("))
      fail_here("'('");
    fn->append(Slot::Args, parse_function_call(name));
  } while (match_op(","));
  expect_op(")");
  tf->set(Slot::This, fn);
  if (match_kws({"WITH", "ORDINALITY"}))
    tf->flags |= flag::ORDINALITY;
  return tf;
}

// PIVOT t ON col [IN (...)], ... USING agg(x) [AS a], ... [GROUP BY ...] [ORDER BY] [LIMIT]
Node* Parser::parse_pivot_query() {
  Node* p = make(Kind::PivotQuery);
  attach(p);
  // PIVOT_WIDER and PIVOT_LONGER are the same statements under other names.
  p->text = to_ascii_upper(peek().text);
  if (p->text == "UNPIVOT" || p->text == "PIVOT_LONGER")
    p->flags |= flag::UNPIVOT;
  advance();
  p->set(Slot::This, parse_source());
  if (match_kw("ON")) {
    do {
      p->append(Slot::On, parse_alias_after(parse_expression()));
    } while (match_op(","));
  }
  if (p->has(flag::UNPIVOT) && match_kw("INTO")) {
    expect_kw("NAME");
    p->set(Slot::Name, parse_identifier());
    expect_kw("VALUE");
    do {
      p->append(Slot::Values, parse_identifier());
    } while (match_op(","));
  }
  if (match_kw("USING")) {
    do {
      p->append(Slot::Using, parse_alias_after(parse_expression()));
    } while (match_op(","));
  }
  if (is_kw("GROUP") && is_kw("BY", 1))
    p->set(Slot::Group, parse_group());
  if (is_kw("ORDER") && is_kw("BY", 1))
    p->set(Slot::Order, parse_order());
  if (match_kw("LIMIT")) {
    Node* l = make(Kind::Limit);
    l->set(Slot::This, parse_expression());
    p->set(Slot::Limit, l);
  }
  return p;
}

} // namespace vellumark::sql
