// Snowflake's MATCH_RECOGNIZE after a source: row pattern matching over ordered partitions.
#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {

bool Parser::match_recognize_at(size_t k) const {
  return d_.match_recognize && is_kw("MATCH_RECOGNIZE", k) && is_op("(", k + 1);
}

Node* Parser::parse_match_recognize() {
  DepthGuard guard(*this);
  expect_kw("MATCH_RECOGNIZE");
  expect_op("(");
  Node* m = make(Kind::MatchRecognize);
  // RUNNING and FINAL mark navigation functions only inside the clause.
  struct Inside {
    bool& flag;
    bool saved;
    ~Inside() { flag = saved; }
  } inside{in_match_recognize_, in_match_recognize_};
  in_match_recognize_ = true;
  if (match_kws({"PARTITION", "BY"})) {
    do {
      m->append(Slot::Partition, parse_expression());
    } while (match_op(","));
  }
  if (is_kw("ORDER") && is_kw("BY", 1))
    m->set(Slot::Order, parse_order());
  if (match_kw("MEASURES")) {
    do {
      m->append(Slot::Expressions, parse_alias_after(parse_expression()));
    } while (match_op(","));
  }
  parse_rows_per_match(m);
  if (match_kws({"AFTER", "MATCH", "SKIP"})) {
    std::string words;
    if (match_kws({"PAST", "LAST", "ROW"})) {
      words = "PAST LAST ROW";
    } else if (match_kws({"TO", "NEXT", "ROW"})) {
      words = "TO NEXT ROW";
    } else {
      expect_kw("TO");
      words = "TO";
      if (is_kw("FIRST") || is_kw("LAST"))
        words += " " + to_ascii_upper(advance().text);
      m->set(Slot::To, parse_identifier());
    }
    m->set(Slot::Skip, make(Kind::Var, std::move(words)));
  }
  expect_kw("PATTERN");
  m->set(Slot::Pattern, parse_row_pattern());
  expect_kw("DEFINE");
  do {
    Node* a = make(Kind::Alias);
    a->set(Slot::Alias, parse_identifier());
    expect_kw("AS");
    a->set(Slot::This, parse_expression());
    m->append(Slot::Define, a);
  } while (match_op(","));
  expect_op(")");
  if (Node* alias = parse_table_alias(true))
    m->set(Slot::Alias, alias);
  return m;
}

void Parser::parse_rows_per_match(Node* m) {
  std::string words;
  if (match_kws({"ONE", "ROW", "PER", "MATCH"})) {
    words = "ONE ROW PER MATCH";
  } else if (match_kws({"ALL", "ROWS", "PER", "MATCH"})) {
    words = "ALL ROWS PER MATCH";
    if (match_kws({"SHOW", "EMPTY", "MATCHES"}))
      words += " SHOW EMPTY MATCHES";
    else if (match_kws({"OMIT", "EMPTY", "MATCHES"}))
      words += " OMIT EMPTY MATCHES";
    else if (match_kws({"WITH", "UNMATCHED", "ROWS"}))
      words += " WITH UNMATCHED ROWS";
  } else {
    return;
  }
  m->set(Slot::Rows, make(Kind::Var, std::move(words)));
}

// The pattern is kept as written (its tokens with single spaces where the text had any), since
// its quantifiers, anchors and exclusions mean nothing outside the clause.
Node* Parser::parse_row_pattern() {
  if (!is_op("("))
    fail_here("'(' after PATTERN");
  size_t close = matching_paren(0);
  if (close == 0)
    fail_here("a closing ')' of the pattern");
  if (close == 1)
    fail_here("a row pattern");
  advance();
  std::string text;
  for (size_t i = 1; i < close; ++i) {
    const Token& t = advance();
    if (i > 1 && t.space_before)
      text += ' ';
    text.append(sql_.substr(t.pos, t.end - t.pos));
  }
  // Comments inside the pattern are printed before it, not carried to the next clause.
  flush_trailing(pos_ - 1);
  Node* pattern = make(Kind::Var, std::move(text));
  pattern->comments = take_pending();
  expect_op(")");
  return pattern;
}

} // namespace vellumark::sql
