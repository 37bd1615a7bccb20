// Expressions: operators by the operator table's precedence, predicates, postfix forms and
// primaries.
#include <array>
#include <cctype>

#include "sql/syntax/generator.hpp"
#include "sql/syntax/names.hpp"
#include "sql/syntax/numeric_suffix.hpp"
#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {

namespace {

// Rows of one syntax in table order, so lookups that stop at the first match keep the table's
// preference.
std::vector<const OperatorInfo*> rows_of(Syntax syntax) {
  std::vector<const OperatorInfo*> rows;
  for (const OperatorInfo& op : operator_table())
    if (op.syntax == syntax)
      rows.push_back(&op);
  return rows;
}

// Word spellings are upper case, so a leading capital letter tells a keyword row from a symbol
// row.
bool is_word(std::string_view spelling) {
  return spelling[0] >= 'A' && spelling[0] <= 'Z';
}

// The rows of one syntax by the first character of a symbol, and the word rows: looking an
// operator up after every operand must cost next to nothing when none follows.
struct TokenIndex {
  // Symbol rows are bucketed by their first byte masked to 7 bits, so a byte above 127 still lands
  // in one of the 128 buckets and is then compared in full.
  std::array<std::vector<const OperatorInfo*>, 128> symbols;
  std::vector<const OperatorInfo*> words;
};

TokenIndex index_of(Syntax syntax) {
  TokenIndex index;
  for (const OperatorInfo* op : rows_of(syntax)) {
    if (is_word(op->spelling))
      index.words.push_back(op);
    else
      index.symbols[static_cast<unsigned char>(op->spelling[0]) & 127].push_back(op);
  }
  return index;
}

// The kinds predicate_step reads as the LIKE family, with an optional ESCAPE and an ANY/ALL/SOME
// list.
bool is_like(Kind k) {
  return k == Kind::Like || k == Kind::ILike || k == Kind::SimilarTo;
}

} // namespace

Node* Parser::parse_expression() {
  DepthGuard guard(*this);
  return parse_binary(level::OR);
}

// Operands joined by operators that bind at least as tightly as `min`. A run of operators of one
// strength is built in the loop; only a tighter operator on the right recurses.
Node* Parser::parse_binary(int min) {
  Node* left;
  // Once an operator is applied, only ones as loose or looser follow in this loop: a tighter one
  // after a predicate (a IS NULL || b) does not take the predicate as its operand.
  int ceiling = level::ATOM;
  // A prefix operator is taken only when it binds at least as tightly as min; a word prefix other
  // than NOT (PRIOR, CONNECT_BY_ROOT) also needs a name or '(' after it, else the word is read as
  // a primary.
  if (const OperatorInfo* op = operator_here(Syntax::Prefix);
      op && op->precedence >= min &&
      (op->kind == Kind::Not || !std::isalpha(static_cast<unsigned char>(op->spelling[0])) ||
       is_name_token(1) || is_op("(", 1))) { // a symbol (-, ~) takes any operand
    DepthGuard guard(*this);
    advance();
    // Prefix rows are right-associative, so the operand needs only the operator's own strength:
    // NOT a = b reads as NOT (a = b), since = at 4 passes NOT's minimum of 3, and - -x nests.
    left = make_unary(op->kind, parse_binary(right_operand_min(*op)));
    // Any operator tighter than the prefix has already joined its operand, so only looser ones
    // follow: in -a * b the operand stops before * (7 < 9) and this loop then builds (-a) * b.
    ceiling = op->precedence;
  } else {
    left = parse_postfix(parse_primary());
  }
  // IN, BETWEEN and LIKE nest their left side; a chain of them is as deep as it is long.
  int chained = 0;
  while (true) {
    const OperatorInfo* op = operator_here(Syntax::Infix);
    // OPERATOR(name) has no table row; it is tried only where no row matched and OTHER lies
    // between min and the ceiling, and its right operand needs OTHER + 1, which makes it
    // left-associative.
    if (!op && d_.operator_calls && is_kw("OPERATOR") && is_op("(", 1) && level::OTHER >= min &&
        level::OTHER <= ceiling) {
      std::string name = parse_operator_call_name();
      Node* n = make_binary(Kind::Operator, left, parse_binary(level::OTHER + 1));
      n->text = std::move(name);
      left = n;
      ceiling = level::OTHER;
      continue;
    }
    // For a + b * c at min OR: + (6) passes, its right side is read at 7 and takes b * c whole,
    // and the ceiling then drops to 6.
    if (op && op->precedence >= min && op->precedence <= ceiling) {
      advance();
      Node* n = make_binary(op->kind, left, parse_binary(right_operand_min(*op)));
      // Rows that keep their text (the Operator symbols, DIV) store the spelling so that
      // spelling() writes it back; flags such as ALT record which of several spellings was read.
      if (op->in_text)
        n->text = op->spelling;
      n->flags |= op->flags;
      left = n;
      ceiling = op->precedence;
      continue;
    }
    // Predicates bind at COMPARISON, so they are skipped when this loop wants tighter operators or
    // once a looser one was applied: in a AND b IS NULL, the IS goes to b inside AND's right
    // operand, not to a AND b.
    if (min > level::COMPARISON || ceiling < level::COMPARISON)
      return left;
    Node* next = predicate_step(left);
    if (!next)
      return left;
    // IS and IS DISTINCT FROM are binary and not counted; IN, BETWEEN and the LIKE family add one
    // per step, up to MAX_NESTING.
    if ((!is_binary(next->kind) || is_like(next->kind)) && ++chained > MAX_NESTING)
      fail("expression chain too long");
    left = next;
    ceiling = level::COMPARISON;
  }
}

// OPERATOR(schema.+): the operator's name as it is written back.
std::string Parser::parse_operator_call_name() {
  // Consumes OPERATOR and '(', then name-and-dot pairs, then one symbol token; OPERATOR(s.+) comes
  // back as that same text.
  advance();
  expect_op("(");
  std::string name = "OPERATOR(";
  while (is_name_token() && is_op(".", 1)) {
    name += advance().text;
    name += advance().text;
  }
  if (peek().type != TokenType::Op || is_op("(") || is_op(")") || is_op(","))
    fail_here("an operator");
  name += advance().text;
  expect_op(")");
  return name + ")";
}

// The row of `syntax` spelled by the next token in this dialect (one-token spellings only).
const OperatorInfo* Parser::operator_here(Syntax syntax) const {
  // Both indexes are built once, on the first call.
  static const TokenIndex INFIX = index_of(Syntax::Infix);
  static const TokenIndex PREFIX = index_of(Syntax::Prefix);
  const TokenIndex& index = syntax == Syntax::Prefix ? PREFIX : INFIX;
  const Token& t = peek();
  if (t.type == TokenType::Op) {
    // Symbols compare exactly and words case-insensitively; the first row available in this
    // dialect wins, so a dialect without json_arrows never reads -> as an infix operator here.
    for (const OperatorInfo* op : index.symbols[static_cast<unsigned char>(t.text[0]) & 127])
      if (t.text == op->spelling && available(*op, d_))
        return op;
  } else if (t.type == TokenType::Word) {
    for (const OperatorInfo* op : index.words)
      if (ieq(t.text, op->spelling) && available(*op, d_))
        return op;
  }
  return nullptr;
}

// The LIKE-family row whose words start at token `k`, or nullptr.
const OperatorInfo* Parser::like_operator(size_t k) const {
  // The LIKE-family keyword rows in table order, so LIKE is tried before RLIKE, REGEXP, GLOB,
  // ILIKE and SIMILAR TO.
  static const std::vector<const OperatorInfo*> LIKE = [] {
    std::vector<const OperatorInfo*> rows;
    for (const OperatorInfo* op : rows_of(Syntax::KeywordInfix))
      if (is_like(op->kind))
        rows.push_back(op);
    return rows;
  }();
  for (const OperatorInfo* op : LIKE)
    if (words_at(op->spelling, k) > 0)
      return op;
  return nullptr;
}

// How many tokens from `k` spell the words of `spelling` ("SIMILAR TO"), or 0.
size_t Parser::words_at(std::string_view spelling, size_t k) const {
  // SIMILAR TO at k checks SIMILAR at k and TO at k + 1 and returns 2; a mismatch at any word
  // returns 0.
  size_t n = 0;
  while (!spelling.empty()) {
    size_t space = spelling.find(' ');
    if (!is_kw(spelling.substr(0, space), k + n))
      return 0;
    ++n;
    spelling = space == std::string_view::npos ? std::string_view() : spelling.substr(space + 1);
  }
  return n;
}

// One predicate applied to `left` (IN, BETWEEN, LIKE and its family, IS), or nullptr when none
// follows. Kept apart from parse_binary so that the frame every nesting level goes through stays
// small.
Node* Parser::predicate_step(Node* left) {
  // Every predicate starts with a word, so a symbol ends the search at once.
  if (peek().type != TokenType::Word)
    return nullptr;
  bool negated = false;
  size_t k = 0;
  // A leading NOT belongs to the predicate only before IN, BETWEEN or a LIKE-family word; k then
  // shifts each lookahead past it, and the node is flagged NEGATED.
  if (is_kw("NOT") && (is_kw("IN", 1) || is_kw("BETWEEN", 1) || like_operator(1))) {
    negated = true;
    k = 1;
  }
  uint32_t neg = negated ? flag::NEGATED : 0;
  if (is_kw("IN", k)) {
    skip(k);
    advance();
    Node* in = make(Kind::In, {}, neg);
    in->set(Slot::This, left);
    // IN UNNEST(...) goes to Field, IN (query) goes to Query, and a list goes to Expressions; an
    // empty list IN () is accepted.
    if (is_kw("UNNEST") && is_op("(", 1)) {
      in->set(Slot::Field, parse_unnest());
    } else {
      DepthGuard guard(*this);
      if (is_op("(") && paren_starts_query()) {
        in->set(Slot::Query, parse_subquery_in_parens());
      } else {
        expect_op("(");
        if (!is_op(")")) {
          do {
            in->append(Slot::Expressions, parse_expression());
          } while (match_op(","));
        }
        expect_op(")");
      }
    }
    return in;
  } else if (is_kw("BETWEEN", k)) {
    skip(k);
    advance();
    Node* b = make(Kind::Between, {}, neg);
    b->set(Slot::This, left);
    if (match_kw("SYMMETRIC"))
      b->text = "SYMMETRIC";
    // Both bounds are read at BETWEEN's right minimum of 5, so the AND between them (level 2) is
    // not taken as a logical AND.
    b->set(Slot::Low, parse_binary(right_operand_min(b)));
    expect_kw("AND");
    b->set(Slot::High, parse_binary(right_operand_min(b)));
    return b;
  } else if (const OperatorInfo* op = like_operator(k)) {
    skip(k + words_at(op->spelling, k));
    Node* n = make(op->kind, op->in_text ? std::string(op->spelling) : std::string(), neg);
    n->set(Slot::This, left);
    // For x LIKE ANY (a, b), the quantifier word, upper-cased, becomes an Any node over a Tuple of
    // the patterns.
    if ((is_kw("ANY") || is_kw("ALL") || is_kw("SOME")) && is_op("(", 1)) {
      Node* any = make(Kind::Any, to_ascii_upper(advance().text));
      DepthGuard guard(*this);
      advance();
      Node* tup = make(Kind::Tuple);
      do {
        tup->append(Slot::Expressions, parse_expression());
      } while (match_op(","));
      expect_op(")");
      any->set(Slot::This, tup);
      n->set(Slot::Expression, any);
    } else {
      n->set(Slot::Expression, parse_binary(right_operand_min(*op)));
    }
    if (match_kw("ESCAPE"))
      n->set(Slot::Escape, parse_primary());
    return n;
  } else if (is_kw("IS")) {
    advance();
    bool not_ = match_kw("NOT");
    if (match_kws({"DISTINCT", "FROM"})) {
      Node* n = make(Kind::DistinctFrom, {}, not_ ? flag::NEGATED : 0);
      n->set(Slot::This, left);
      n->set(Slot::Expression, parse_binary(right_operand_min(n)));
      return n;
    }
    Node* rhs;
    // IS takes only these right sides; UNKNOWN is kept as a Var node with that text.
    if (match_kw("NULL"))
      rhs = make(Kind::Null);
    else if (match_kw("TRUE"))
      rhs = make(Kind::Boolean, "TRUE");
    else if (match_kw("FALSE"))
      rhs = make(Kind::Boolean, "FALSE");
    else if (match_kw("UNKNOWN"))
      rhs = make(Kind::Var, "UNKNOWN");
    else
      fail_here("NULL, TRUE, FALSE or DISTINCT FROM");
    Node* n = make(Kind::Is, {}, not_ ? flag::NEGATED : 0);
    n->set(Slot::This, left);
    n->set(Slot::Expression, rhs);
    return n;
  } else if (is_kw("ISNULL") || is_kw("NOTNULL")) {
    // ISNULL and NOTNULL are one-word forms that build the same nodes as IS NULL and IS NOT NULL.
    bool notnull = is_kw("NOTNULL");
    advance();
    Node* n = make(Kind::Is, {}, notnull ? flag::NEGATED : 0);
    n->set(Slot::This, left);
    n->set(Slot::Expression, make(Kind::Null));
    return n;
  }
  return nullptr;
}

Node* Parser::parse_postfix(Node* left) {
  // Every postfix form nests what stands before it, so a long run of them is deep.
  for (int chained = 0;; ++chained) {
    if (chained > MAX_NESTING)
      fail("expression chain too long");
    // x::t needs the dialect's double_colon_cast; the DCOLON flag is set only where the dialect
    // keeps that spelling, and without it the node is a plain CAST that binds as a call.
    if (is_op("::") && d_.double_colon_cast) {
      advance();
      Node* c = make(Kind::Cast, "CAST", d_.keeps_double_colon_cast ? flag::DCOLON : 0);
      c->set(Slot::This, left);
      c->set(Slot::To, parse_type());
      left = c;
    } else if (is_op("[")) {
      DepthGuard guard(*this);
      advance();
      Node* b = make(Kind::Bracket);
      b->set(Slot::This, left);
      // Inside brackets a colon separates slice bounds, so colon paths are turned off here and the
      // outer setting is restored afterwards.
      bool saved = no_colon_path_;
      no_colon_path_ = true;
      do {
        // A leading colon leaves the low bound empty; x[1:2:3] gets Low 1, High 2 and, only where
        // slice_steps is set, the step in Expression.
        Node* lo = is_op(":") ? nullptr : parse_expression();
        if (match_op(":")) {
          Node* s = make(Kind::Slice);
          s->set(Slot::Low, lo);
          if (!is_op("]") && !is_op(",") && !(d_.slice_steps && is_op(":")))
            s->set(Slot::High, parse_expression());
          if (d_.slice_steps && match_op(":") && !is_op("]") && !is_op(","))
            s->set(Slot::Expression, parse_expression());
          b->append(Slot::Expressions, s);
        } else {
          b->append(Slot::Expressions, lo);
        }
      } while (match_op(","));
      no_colon_path_ = saved;
      expect_op("]");
      left = b;
    } else if (is_op(".") && (peek(1).type == TokenType::Word ||
                              peek(1).type == TokenType::QuotedIdent || is_op("*", 1))) {
      advance();
      Node* d = make(Kind::Dot);
      d->set(Slot::This, left);
      if (match_op("*"))
        d->set(Slot::Expression, make(Kind::Star));
      else
        d->set(Slot::Expression, identifier_from(advance()));
      left = d;
    } else if (is_op(":") && d_.colon_paths && !no_colon_path_ &&
               (peek(1).type == TokenType::Word || peek(1).type == TokenType::QuotedIdent ||
                is_op("[", 1)) &&
               !peek(1).space_before) {
      left = parse_colon_path(left);
    } else if (is_kw("AT") && is_kw("TIME", 1) && is_kw("ZONE", 2)) {
      skip(2);
      advance();
      Node* n = make(Kind::AtTimeZone);
      n->set(Slot::This, left);
      n->set(Slot::Zone, parse_primary());
      left = n;
    } else if (is_kw("COLLATE")) {
      advance();
      left = make_binary(Kind::Collate, left, parse_primary());
    } else {
      return left;
    }
  }
}

Node* Parser::parse_colon_path(Node* base) {
  // The whole path is kept as one text, already in the form it will print.
  advance(); // ':'
  std::string path;
  auto segment = [&]() {
    const Token& t = advance();
    // .1a would read back as the number .1: such names keep quotes
    bool digit =
        t.type == TokenType::Word && !t.text.empty() && t.text[0] >= '0' && t.text[0] <= '9';
    // Quoted names and names that start with a digit are written back in the dialect's identifier
    // quotes.
    if (t.type == TokenType::QuotedIdent || digit) {
      append_quoted_identifier(path, t.text, d_);
    } else {
      path += t.text;
    }
  };
  // A path may begin with a bracket, as in a:[0], with no name before it.
  if (!is_op("["))
    segment();
  while (true) {
    if (is_op(".") && (peek(1).type == TokenType::Word || peek(1).type == TokenType::QuotedIdent)) {
      advance();
      path += '.';
      segment();
    } else if (is_op("[") &&
               (peek(1).type == TokenType::Number || peek(1).type == TokenType::String ||
                is_op("*", 1)) &&
               is_op("]", 1 + (peek(1).type == TokenType::String ? string_run(1) : 1))) {
      advance();
      path += '[';
      if (peek().type == TokenType::String) { // written back with the dialect's escapes
        const uint32_t flags = peek().flags;
        std::string key;
        for (size_t i = string_run(0); i > 0; --i)
          key += advance().text;
        // The joined string key is printed again through the generator so it carries this
        // dialect's escapes.
        path += generate(make(Kind::Literal, key, flag::STRING | flags), d_.dialect, false);
      } else {
        path += advance().text;
      }
      path += ']';
      advance();
    } else {
      break;
    }
  }
  Node* j = make(Kind::JsonPath, path);
  j->set(Slot::This, base);
  return j;
}

size_t Parser::string_run(size_t k) const {
  // Adjacent literals of one form are one string. Raw ones stay apart: joined, their text could
  // need both kinds of quotes and no longer print raw.
  const Token& first = peek(k);
  // For 'a' 'b' with equal flags the run is 2, which callers join into the one literal ab.
  size_t n = 1;
  while (!(first.flags & flag::RAW) && peek(k + n).type == TokenType::String &&
         peek(k + n).flags == first.flags)
    ++n;
  return n;
}

Node* Parser::parse_primary() {
  DepthGuard guard(*this);
  // Comments before the token are taken first and later put ahead of the ones attached after it.
  std::vector<std::string> lead = take_leading();
  const Token& t = peek();
  Node* n = nullptr;
  switch (t.type) {
  case TokenType::Number:
    advance();
    n = make(Kind::Literal, t.text);
    if (d_.numeric_suffixes)
      n = typed_number(n);
    break;
  case TokenType::String: {
    std::string value;
    for (size_t i = string_run(0); i > 0; --i)
      value += advance().text;
    n = make(Kind::Literal, std::move(value), flag::STRING | t.flags);
    break;
  }
  case TokenType::Parameter:
    advance();
    n = make(Kind::Parameter, t.text);
    break;
  case TokenType::Op:
    if (t.text == "(") {
      n = parse_paren();
    } else if (t.text == "*" && d_.unpack_columns && is_kw("COLUMNS", 1) && is_op("(", 2)) {
      advance();
      n = make(Kind::Prefixed, "*");
      n->set(Slot::This, parse_name_or_call());
    } else if (t.text == "*") {
      n = parse_star();
    } else if (t.text == "[" && d_.bracket_arrays) {
      n = parse_bracket_literal();
    } else if (t.text == "{" && d_.bracket_struct) {
      n = parse_brace_literal(false);
    } else if (t.text == ":" && peek(1).type == TokenType::Word && !peek(1).space_before) {
      advance();
      n = make(Kind::Parameter, ":" + advance().text);
    } else {
      fail_here("an expression");
    }
    break;
  case TokenType::Word:
  case TokenType::QuotedIdent: {
    bool handled = false;
    if (t.type == TokenType::Word)
      n = parse_keyword_form(handled);
    if (!handled)
      n = parse_name_or_call();
    break;
  }
  case TokenType::End:
    fail_here("an expression");
  }
  attach(n);
  n->comments.insert(n->comments.begin(), lead.begin(), lead.end());
  attach_trailing(n);
  return n;
}

// 1L is a BIGINT 1: a cast marked as written with the suffix.
Node* Parser::typed_number(Node* literal) {
  std::string& text = literal->text;
  // digits is the length up to the last character that is not a suffix letter: 1L gives 1 and
  // suffix L (BIGINT); 1.5BD gives 3 and suffix BD (DECIMAL).
  size_t digits = text.find_last_not_of("bBdDfFlLsSyY") + 1;
  // With no suffix letters, or for a hex number whose digits may be those letters (0xFF), the
  // literal stays as it is.
  if (digits == text.size() || text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0)
    return literal;
  std::string_view type = suffix_type(std::string_view(text).substr(digits));
  text.resize(digits);
  Node* c = make(Kind::Cast, "CAST", flag::ALT);
  c->set(Slot::This, literal);
  c->set(Slot::To, make(Kind::DataType, std::string(type)));
  return c;
}

Node* Parser::parse_paren() {
  // A parenthesis that opens a query is a subquery; otherwise one expression gives Paren and a
  // comma gives Tuple, so (a) is never a one-element tuple.
  if (paren_starts_query())
    return parse_subquery_in_parens();
  DepthGuard guard(*this);
  expect_op("(");
  std::vector<std::string> c = take_pending();
  Node* first = parse_expression();
  if (is_op(",")) {
    Node* t = make(Kind::Tuple);
    t->append(Slot::Expressions, first);
    while (match_op(","))
      t->append(Slot::Expressions, parse_expression());
    expect_op(")");
    t->comments = c;
    return t;
  }
  expect_op(")");
  Node* p = make_unary(Kind::Paren, first);
  p->comments = c;
  return p;
}

Node* Parser::parse_star() {
  expect_op("*");
  Node* star = make(Kind::Star);
  // Without parentheses a list holds a single item; each RENAME item needs AS and a new name.
  auto column_list = [&](Slot slot, bool aliased) {
    bool paren = match_op("(");
    do {
      Node* e = parse_primary();
      if (aliased) {
        expect_kw("AS");
        Node* a = make(Kind::Alias);
        a->set(Slot::This, e);
        a->set(Slot::Alias, parse_identifier());
        e = a;
      }
      star->append(slot, e);
    } while (paren && match_op(","));
    if (paren)
      expect_op(")");
  };
  if (d_.star_ilike && is_kw("ILIKE") && peek(1).type == TokenType::String) {
    advance();
    star->set(Slot::Expression, parse_primary());
  }
  // EXCEPT needs a parenthesis after it; EXCLUDE may take a single bare column where the dialect
  // allows that word.
  if (is_kw("EXCEPT") && is_op("(", 1)) {
    advance();
    column_list(Slot::Except, false);
  } else if (is_kw("EXCLUDE") && d_.exclude_keyword) {
    advance();
    column_list(Slot::Except, false);
  }
  // REPLACE is read only before '(', so paren is true here; each item is an expression AS a name.
  if (is_kw("REPLACE") && is_op("(", 1)) {
    advance();
    bool paren = match_op("(");
    do {
      Node* e = parse_expression();
      expect_kw("AS");
      Node* a = make(Kind::Alias);
      a->set(Slot::This, e);
      a->set(Slot::Alias, parse_identifier());
      star->append(Slot::Replace, a);
    } while (paren && match_op(","));
    if (paren)
      expect_op(")");
  }
  if (is_kw("RENAME")) {
    advance();
    column_list(Slot::Rename, true);
  }
  return star;
}

std::string Parser::function_name(const std::vector<Node*>& parts) const {
  // The name is kept as it will be written: parts that need quotes carry them, and a part
  // starting with a digit stays apart from its dot (a. 1b), which would otherwise read as .1
  std::string name;
  for (const Node* p : parts) {
    if (!name.empty())
      name += !p->text.empty() && p->text[0] >= '0' && p->text[0] <= '9' ? ". " : ".";
    // A part is quoted when it was quoted in the source or when its characters need quotes;
    // keywords are not checked here.
    if (p->has(flag::QUOTED) || needs_quotes(p->text, d_, false, false)) {
      append_quoted_identifier(name, p->text, d_);
    } else {
      name += p->text;
    }
  }
  return name;
}

std::string Parser::parse_function_name() {
  std::vector<Node*> parts{parse_name_part()};
  while (match_op("."))
    parts.push_back(parse_name_part());
  return function_name(parts);
}

Node* Parser::parse_name_part() {
  if (peek().type != TokenType::Word && peek().type != TokenType::QuotedIdent)
    fail_here("a name");
  return identifier_from(advance());
}

Node* Parser::parse_name_or_call() {
  // Some reserved words are also function names: LEFT(s, 2), arr[OFFSET(0)], REPLACE(...).
  bool keyword_call =
      is_op("(", 1) &&
      (is_kw("LEFT") || is_kw("RIGHT") || is_kw("OFFSET") || is_kw("REPLACE") || is_kw("IF") ||
       is_kw("ANY") || is_kw("FILTER") || is_kw("ILIKE") || is_kw("LIKE") || is_kw("WINDOW"));
  // A reserved word starts a name only as one of the function names above, followed by '('.
  if (peek().type == TokenType::Word && is_reserved(peek()) && !keyword_call)
    fail("unexpected keyword '" + peek().text + "'");
  return parse_name_path();
}

Node* Parser::parse_name_path() {
  std::vector<std::string> c = take_pending();
  // This form needs exactly IDENTIFIER ( 'string' ) (, and the string is printed again with the
  // dialect's escapes.
  if (d_.identifier_calls && is_kw("IDENTIFIER") && is_op("(", 1) &&
      peek(2).type == TokenType::String && is_op(")", 3) && is_op("(", 4)) {
    // IDENTIFIER('schema.f')(x): the call's name is the whole IDENTIFIER(...) as written
    skip(2);
    const Token& s = advance();
    std::string name =
        "IDENTIFIER(" +
        generate(make(Kind::Literal, s.text, flag::STRING | s.flags), d_.dialect, false) + ")";
    advance();
    Node* call = parse_function_call(std::move(name));
    call->comments.insert(call->comments.begin(), c.begin(), c.end());
    return call;
  }
  std::vector<Node*> parts;
  parts.push_back(identifier_from(advance()));
  // The path goes on through dots before a word, a quoted name, *, or a $ parameter where the
  // dialect lets $ into names.
  while (is_op(".") && (peek(1).type == TokenType::Word || peek(1).type == TokenType::QuotedIdent ||
                        is_op("*", 1) ||
                        (peek(1).type == TokenType::Parameter && peek(1).text[0] == '$' &&
                         d_.dollar_in_identifiers))) {
    if (is_op("*", 1)) {
      advance();
      parts.push_back(parse_star());
      break;
    }
    advance();
    parts.push_back(identifier_from(advance()));
  }
  Node* result;
  // A call needs '(' after a name part; after a Star the path is a column.
  if (is_op("(") && parts.back()->kind == Kind::Identifier) {
    result = parse_function_call(function_name(parts));
  } else {
    Node* col = make(Kind::Column);
    // Up to four parts name a column; more are field accesses on it.
    size_t n = std::min<size_t>(parts.size(), 4);
    static constexpr Slot ORDER[] = {Slot::Catalog, Slot::Db, Slot::Table, Slot::This};
    // Parts fill the column slots from the right: a.b gives Table a and This b, a.b.c adds Db, and
    // from a fifth part on each becomes a Dot field access.
    for (size_t i = 0; i < n; ++i)
      col->set(ORDER[4 - n + i], parts[i]);
    result = col;
    for (size_t i = n; i < parts.size(); ++i) {
      Node* d = make(Kind::Dot);
      d->set(Slot::This, result);
      d->set(Slot::Expression, parts[i]);
      result = d;
    }
  }
  result->comments.insert(result->comments.begin(), c.begin(), c.end());
  return result;
}

} // namespace vellumark::sql
