// Keyword-led expression forms: CASE, CAST, EXTRACT, TRIM, INTERVAL, typed literals, ARRAY and
// STRUCT literals, data types.
#include <algorithm>
#include <cctype>

#include "sql/syntax/names.hpp"
#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {
namespace {

// A word from this list followed directly by a string token is read as a typed literal: DECIMAL
// '1.5' becomes a CAST flagged TYPED, holding the string literal and the data type DECIMAL.
constexpr std::string_view TYPED_LITERALS[] = {
    "DATE",          "TIME",         "TIMESTAMP", "DATETIME", "TIMESTAMPTZ", "TIMESTAMP_NTZ",
    "TIMESTAMP_LTZ", "TIMESTAMP_TZ", "JSON",      "NUMERIC",  "BIGNUMERIC",  "DECIMAL"};
// When no '(' follows, these words become Function nodes flagged NO_PARENS. When a dot follows,
// they are read as a table name instead.
constexpr std::string_view NO_PAREN_FUNCTIONS[] = {
    "CURRENT_DATE",     "CURRENT_TIMESTAMP", "CURRENT_TIME", "CURRENT_USER",
    "LOCALTIMESTAMP",   "LOCALTIME",         "SESSION_USER", "CURRENT_SCHEMA",
    "CURRENT_DATABASE", "CURRENT_ROLE",      "SYSDATE"};
// These units are accepted after an interval amount, after INTERVAL inside a type, and on either
// side of TO. They also stop the lookahead in unit_after_parens and interval_amount_is_expression.
// Matching ignores case through in_list.
constexpr std::string_view INTERVAL_UNITS[] = {
    "YEAR",        "YEARS",        "MONTH",     "MONTHS",    "DAY",         "DAYS",
    "HOUR",        "HOURS",        "MINUTE",    "MINUTES",   "SECOND",      "SECONDS",
    "WEEK",        "WEEKS",        "QUARTER",   "QUARTERS",  "MILLISECOND", "MILLISECONDS",
    "MICROSECOND", "MICROSECONDS", "DAYOFWEEK", "DAYOFYEAR", "ISOWEEK",     "ISOYEAR",
    "NANOSECOND",  "NANOSECONDS"};

// Reserved words that start an expression.
constexpr std::string_view EXPRESSION_KEYWORDS[] = {"CASE", "CAST",  "NOT",  "EXISTS", "NULL",
                                                    "TRUE", "FALSE", "LEFT", "RIGHT",  "INTERVAL"};

// Only these types take parameters in angle brackets.
constexpr std::string_view ANGLE_BRACKET_TYPES[] = {"ARRAY", "STRUCT", "MAP", "RANGE"};

// Compares with ieq, so case does not matter. The arrays above are passed in as spans, and an
// empty list gives false.
bool in_list(std::string_view word, std::span<const std::string_view> list) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view w) { return ieq(word, w); });
}

} // namespace

bool is_no_paren_function(std::string_view word) {
  return in_list(word, NO_PAREN_FUNCTIONS);
}

// Sets handled to true first and clears it only on the final fall-through. A nullptr result with
// handled false means no keyword form starts at this token and nothing was consumed. Every other
// branch consumes the keyword itself. Branch order matters: the dotted-path check must come before
// the INTERVAL, OFFSET and no-paren function branches, which would otherwise claim those words.
Node* Parser::parse_keyword_form(bool& handled) {
  handled = true;
  const Token& t = peek();
  const std::string& w = t.text;
  // CAST, EXTRACT, TRIM, EXISTS, ANY, ALL and SOME are keyword forms only when '(' follows.
  // INTERVAL, OFFSET and the no-paren functions can be plain names only when it does not.
  bool call = is_op("(", 1);
  if (ieq(w, "NULL")) {
    advance();
    return make(Kind::Null);
  }
  // RUNNING and FINAL prefix a call only while in_match_recognize_ is set. The node keeps the word
  // upper-cased, and the call itself is its child.
  if (in_match_recognize_ && (ieq(w, "RUNNING") || ieq(w, "FINAL")) && is_name_token(1) &&
      is_op("(", 2)) {
    Node* p = make(Kind::Prefixed, to_ascii_upper(advance().text));
    p->set(Slot::This, parse_name_or_call());
    return p;
  }
  if (ieq(w, "TRUE") || ieq(w, "FALSE")) {
    advance();
    return make(Kind::Boolean, to_ascii_upper(w));
  }
  if (ieq(w, "CASE"))
    return parse_case();
  if (call && (ieq(w, "CAST") || ieq(w, "TRY_CAST") || ieq(w, "SAFE_CAST"))) {
    // SAFE_CAST is BigQuery's spelling of TRY_CAST; the tree holds one name for both.
    std::string name = ieq(w, "CAST") ? "CAST" : "TRY_CAST";
    // The keyword is consumed here because parse_cast expects '(' as its first token.
    advance();
    return parse_cast(name);
  }
  if (call && ieq(w, "EXTRACT"))
    return parse_extract();
  if (call && ieq(w, "TRIM"))
    return parse_trim();
  // interval and offset are also column names where nothing of their own syntax follows.
  // offset.x or current_date.x is x of a table so named, as "offset".x is
  if (!call && (ieq(w, "INTERVAL") || ieq(w, "OFFSET") || is_no_paren_function(w)) &&
      is_op(".", 1) &&
      (peek(2).type == TokenType::Word || peek(2).type == TokenType::QuotedIdent || is_op("*", 2)))
    return parse_name_path();
  // In "SELECT interval FROM t", FROM is reserved and not an expression keyword, so
  // starts_interval_amount is false and INTERVAL becomes a column. OFFSET without '(' is always a
  // column here.
  if ((ieq(w, "INTERVAL") && !starts_interval_amount(1)) || (ieq(w, "OFFSET") && !call)) {
    Node* col = make(Kind::Column);
    col->set(Slot::This, identifier_from(advance()));
    return col;
  }
  // Reached only when an amount can start after INTERVAL. In INTERVAL (3) DAY, call is true, but
  // DAY after the matching ')' makes it an interval. INTERVAL(x) with no unit falls through to the
  // later branches.
  if (ieq(w, "INTERVAL") && (!call || unit_after_parens(1)))
    return parse_interval();
  if (call && ieq(w, "EXISTS")) {
    advance();
    // EXISTS has already been consumed, so toks_[pos_ - 1] is its token, and its own spelling
    // names the function.
    if (d_.lambdas && !paren_starts_query())
      return parse_function_call(toks_[pos_ - 1].text); // exists(arr, x -> ...)
    if (!paren_starts_query())
      fail_here("a subquery");
    return make_unary(Kind::Exists, parse_subquery_in_parens());
  }
  // ARRAY is a keyword form only before '(', '[' or '<', and STRUCT only before '(' or '<'.
  // Elsewhere both words stay names.
  if (ieq(w, "ARRAY") && (call || is_op("[", 1) || is_op("<", 1)))
    return parse_array_keyword();
  if (ieq(w, "STRUCT") && (call || is_op("<", 1)))
    return parse_struct_keyword();
  if (ieq(w, "MAP") && is_op("{", 1) && d_.bracket_struct) {
    advance();
    return parse_brace_literal(true);
  }
  // With a query inside the parentheses the operand is a subquery; otherwise it is one
  // parenthesized expression, as in x = ANY(arr). The node text is the upper-cased word.
  if ((ieq(w, "ANY") || ieq(w, "ALL") || ieq(w, "SOME")) && call) {
    Node* any = make(Kind::Any, to_ascii_upper(w));
    advance();
    if (paren_starts_query()) {
      any->set(Slot::This, parse_subquery_in_parens());
    } else {
      DepthGuard guard(*this);
      expect_op("(");
      any->set(Slot::This, parse_expression());
      expect_op(")");
    }
    return any;
  }
  if (peek(1).type == TokenType::String && in_list(w, TYPED_LITERALS)) {
    std::string type = to_ascii_upper(w);
    advance();
    Node* c = make(Kind::Cast, "CAST", flag::TYPED);
    // The string token's own flags are kept on the literal alongside STRING.
    const Token& s = advance();
    c->set(Slot::This, make(Kind::Literal, s.text, flag::STRING | s.flags));
    c->set(Slot::To, make(Kind::DataType, type));
    return c;
  }
  // The two words are joined with one space into a single function name, APPROXIMATE COUNT, and
  // the call's arguments are then parsed as usual.
  if (ieq(w, "APPROXIMATE") && peek(1).type == TokenType::Word && is_op("(", 2)) {
    // Redshift: APPROXIMATE COUNT(DISTINCT x)
    std::string name = w;
    advance();
    name += " " + advance().text;
    return parse_function_call(name);
  }
  // CURRENT_DATE.x was already taken as a name path above, so only a bare word reaches here. Its
  // name keeps the case it was written in.
  if (!call && is_no_paren_function(w)) {
    std::string name = w;
    advance();
    return make(Kind::Function, name, flag::NO_PARENS);
  }
  handled = false;
  return nullptr;
}

// Whether the parentheses that open at token `k` are followed by an interval unit:
// INTERVAL (n) DAY rather than a call.
bool Parser::unit_after_parens(size_t k) const {
  // Token k should be the '('. Tracing INTERVAL (1+2) DAY from k=1: '(' raises depth to 1, ')'
  // lowers it to 0, and DAY follows, so the result is true. Reaching the end of input gives false.
  int depth = 0;
  for (;; ++k) {
    if (peek(k).type == TokenType::End)
      return false;
    if (is_op("(", k)) {
      ++depth;
    } else if (is_op(")", k) && --depth == 0) {
      const Token& t = peek(k + 1);
      return t.type == TokenType::Word && in_list(t.text, INTERVAL_UNITS);
    }
  }
}

// The operand is optional: when WHEN comes right after CASE, Slot::This stays unset (searched
// CASE). At least one WHEN ... THEN is required, ELSE is optional, and END is required.
Node* Parser::parse_case() {
  DepthGuard guard(*this);
  expect_kw("CASE");
  Node* c = make(Kind::Case);
  if (!is_kw("WHEN"))
    c->set(Slot::This, parse_expression());
  while (match_kw("WHEN")) {
    Node* w = make(Kind::When);
    w->set(Slot::This, parse_expression());
    expect_kw("THEN");
    w->set(Slot::Expression, parse_expression());
    c->append(Slot::Ifs, w);
  }
  if (c->list(Slot::Ifs).empty())
    fail_here("WHEN");
  if (match_kw("ELSE"))
    c->set(Slot::Default, parse_expression());
  expect_kw("END");
  return c;
}

// The caller has already consumed the CAST or TRY_CAST keyword.
Node* Parser::parse_cast(std::string name) {
  DepthGuard guard(*this);
  expect_op("(");
  Node* c = make(Kind::Cast, std::move(name));
  c->set(Slot::This, parse_expression());
  expect_kw("AS");
  c->set(Slot::To, parse_type());
  // CAST(x AS STRING COLLATE c) is the cast's value in that collation
  Node* collation = nullptr;
  // The collation is read as a single primary. It wraps the finished cast only after ')' has been
  // consumed.
  if (match_kw("COLLATE"))
    collation = parse_primary();
  if (match_kw("FORMAT"))
    c->set(Slot::Format, parse_expression());
  // OBJECT(...) RENAME FIELDS / ADD FIELDS: how the fields of the value meet the type's.
  if (is_kw("FIELDS", 1) && (is_kw("RENAME") || is_kw("ADD")))
    c->flags |= ieq(advance().text, "RENAME") ? flag::RENAME_FIELDS : flag::ADD_FIELDS;
  // The flag can only have come from the branch above, which consumed RENAME or ADD. This advance
  // consumes FIELDS.
  if (c->has(flag::RENAME_FIELDS | flag::ADD_FIELDS))
    advance();
  expect_op(")");
  return collation ? make_binary(Kind::Collate, c, collation) : c;
}

// array_suffix decides whether trailing [] or [n] wrap the type in ARRAY. parse_array_keyword
// passes false so that the '[' in ARRAY<INT>[1, 2] stays a literal.
Node* Parser::parse_type(bool array_suffix) {
  DepthGuard guard(*this);
  if (peek().type != TokenType::Word && peek().type != TokenType::QuotedIdent)
    fail_here("a data type");
  // The quoted text is appended through append_quoted_identifier with the dialect, and the name is
  // not upper-cased.
  if (peek().type == TokenType::QuotedIdent) {
    // A user-defined type keeps its quotes and case.
    std::string name;
    append_quoted_identifier(name, advance().text, d_);
    return make(Kind::DataType, name);
  }
  std::string name = to_ascii_upper(advance().text);
  // Joins the second word only when the name so far is exactly the first word, so DOUBLE PRECISION
  // becomes one name.
  auto two = [&](std::string_view a, std::string_view b) {
    if (name == a && is_kw(b)) {
      advance();
      name += " " + std::string(b);
    }
  };
  two("DOUBLE", "PRECISION");
  two("CHARACTER", "VARYING");
  // INTERVAL DAY TO HOUR, INTERVAL YEAR: a type of intervals in those units
  if (name == "INTERVAL" && peek().type == TokenType::Word &&
      in_list(peek().text, INTERVAL_UNITS)) {
    name += " " + to_ascii_upper(advance().text);
    if (is_kw("TO") && peek(1).type == TokenType::Word && in_list(peek(1).text, INTERVAL_UNITS)) {
      advance();
      name += " TO " + to_ascii_upper(advance().text);
    }
  }
  // advance consumes WITH or WITHOUT, and skip(2) consumes TIME ZONE. The same suffix is also
  // accepted after a precision further down.
  if ((name == "TIMESTAMP" || name == "TIME") && (is_kw("WITH") || is_kw("WITHOUT")) &&
      is_kw("TIME", 1) && is_kw("ZONE", 2)) {
    name += " " + to_ascii_upper(advance().text) + " TIME ZONE";
    skip(2);
  }
  // A part that starts with a digit would print as a number after the dot (T::a.0x).
  while (is_op(".") && peek(1).type == TokenType::Word &&
         !std::isdigit(static_cast<unsigned char>(peek(1).text.front()))) {
    advance();
    // Each dotted part is upper-cased, so pg_catalog.int4 becomes PG_CATALOG.INT4.
    name += "." + to_ascii_upper(advance().text);
  }
  Node* t = make(Kind::DataType, name);
  // A parameter is a named field when a name is followed by another name or by ':', as in STRUCT<a
  // INT> or STRUCT<a: INT>. The ':' sets ALT, and NOT NULL sets NEGATED. Otherwise the parameter
  // is a number (VARCHAR(10)), MAX, or a nested type.
  auto field_or_type = [&]() -> Node* {
    bool named = (peek().type == TokenType::Word || peek().type == TokenType::QuotedIdent) &&
                 (peek(1).type == TokenType::Word || peek(1).type == TokenType::QuotedIdent ||
                  is_op(":", 1));
    if (!named) {
      if (peek().type == TokenType::Number)
        return make(Kind::Literal, advance().text);
      if (is_kw("MAX"))
        return make(Kind::Var, to_ascii_upper(advance().text));
      return parse_type();
    }
    Node* def = make(Kind::ColumnDef);
    def->set(Slot::This, identifier_from(advance()));
    if (match_op(":"))
      def->flags |= flag::ALT;
    def->set(Slot::To, parse_type());
    if (match_kws({"NOT", "NULL"}))
      def->flags |= flag::NEGATED;
    return def;
  };
  // Elsewhere `<` after a type is a comparison: x::DATE < y.
  if (is_op("<") && in_list(name, ANGLE_BRACKET_TYPES)) {
    advance();
    t->flags |= flag::ANGLE;
    if (!is_op(">")) {
      do {
        t->append(Slot::Expressions, field_or_type());
      } while (match_op(","));
    }
    if (is_op(">>")) {
      // In ARRAY<ARRAY<INT>> the inner call meets '>>' as one token. It rewrites the token to '>'
      // without advancing, and the outer call's expect_op consumes it. The rewrite stays in toks_.
      toks_[pos_].text = ">"; // closes two nested types
    } else {
      expect_op(">");
    }
  } else if (is_op("(")) {
    advance();
    do {
      t->append(Slot::Expressions, field_or_type());
    } while (match_op(","));
    expect_op(")");
    // For TIMESTAMP(3) WITH TIME ZONE, the suffix is appended to the node text after the precision
    // has been read.
    if ((name == "TIMESTAMP" || name == "TIME") && (is_kw("WITH") || is_kw("WITHOUT")) &&
        is_kw("TIME", 1) && is_kw("ZONE", 2)) {
      t->text += " " + to_ascii_upper(advance().text) + " TIME ZONE";
      skip(2);
    }
  }
  // Each [] or [n] wraps the type so far in another ARRAY node flagged ARRAY_SUFFIX, so INT[][]
  // nests twice. The size number is consumed and not kept.
  while (array_suffix && is_op("[") &&
         (is_op("]", 1) || (peek(1).type == TokenType::Number && is_op("]", 2)))) {
    advance();
    if (!is_op("]"))
      advance();
    advance();
    Node* arr = make(Kind::DataType, "ARRAY", flag::ARRAY_SUFFIX);
    arr->append(Slot::Expressions, t);
    t = arr;
  }
  return t;
}

// Whether token `k` can start an interval's amount; else INTERVAL stands for a column.
bool Parser::starts_interval_amount(size_t k) const {
  // Only '(', '-' or '+' can start an amount among operators, and only EXPRESSION_KEYWORDS among
  // reserved words. Numbers, strings and other words always can, so INTERVAL '1' DAY qualifies.
  const Token& t = peek(k);
  if (t.type == TokenType::End)
    return false;
  if (t.type == TokenType::Op)
    return t.text == "(" || t.text == "-" || t.text == "+";
  if (t.type == TokenType::Word && is_reserved(t))
    return in_list(t.text, EXPRESSION_KEYWORDS);
  return true;
}

// INTERVAL f() OVER (...) - 1 DAY: an arithmetic operator stands before the unit, so the
// amount is a whole expression. Looks a short way ahead only.
bool Parser::interval_amount_is_expression() const {
  // Scans at most 64 tokens from the first token of the amount. A unit found later than that
  // counts as not found.
  static constexpr size_t LOOKAHEAD = 64;
  int depth = 0;
  bool operator_seen = false;
  for (size_t k = 0; k < LOOKAHEAD; ++k) {
    const Token& t = peek(k);
    if (t.type == TokenType::End)
      return false;
    if (t.type == TokenType::Op) {
      if (t.text == "(" || t.text == "[") {
        ++depth;
      } else if (t.text == ")" || t.text == "]") {
        if (--depth < 0)
          return false;
      } else if (depth == 0 && t.text != "." && t.text != "::") { // t.n - 1 DAY
        if (t.text != "+" && t.text != "-" && t.text != "*" && t.text != "/")
          return false;
        // An operator at k=0 is a leading sign, as in INTERVAL -1 DAY, and does not count. In
        // INTERVAL t.n - 1 DAY the '-' at k=3 counts, and DAY then returns true.
        operator_seen = operator_seen || k > 0;
      }
    } else if (depth == 0 && t.type == TokenType::Word) {
      if (in_list(t.text, INTERVAL_UNITS))
        return operator_seen;
      // A reserved word other than OVER at depth 0 ends the search, since the amount cannot run
      // across it.
      if (is_reserved(t) && !ieq(t.text, "OVER"))
        return false;
    }
  }
  return false;
}

Node* Parser::parse_interval() {
  expect_kw("INTERVAL");
  Node* iv = make(Kind::Interval);
  // Only dialects with interval_expressions read a whole additive expression. Elsewhere the amount
  // is one primary, optionally negated.
  if (d_.interval_expressions && interval_amount_is_expression()) {
    iv->set(Slot::This, parse_binary(level::ADDITIVE));
    // The unit seen ahead was taken as an operand (INTERVAL 2 - MONTH): no amount stands before
    // it, and without a unit the amount would not read back as one expression.
    if (peek().type != TokenType::Word || !in_list(peek().text, INTERVAL_UNITS))
      fail_here("an interval unit");
  } else if (is_op("-")) {
    advance();
    // INTERVAL -5 DAY stores Neg(5), because a bare primary would not take the sign.
    iv->set(Slot::This, make_unary(Kind::Neg, parse_primary()));
  } else {
    iv->set(Slot::This, parse_primary());
  }
  // The unit is optional, so INTERVAL '1 day' leaves Slot::Unit unset. DAY TO HOUR is kept as one
  // unit string.
  if (peek().type == TokenType::Word && in_list(peek().text, INTERVAL_UNITS)) {
    std::string unit = to_ascii_upper(advance().text);
    if (is_kw("TO") && peek(1).type == TokenType::Word && in_list(peek(1).text, INTERVAL_UNITS)) {
      advance();
      unit += " TO " + to_ascii_upper(advance().text);
    }
    iv->set(Slot::Unit, make(Kind::Var, unit));
  }
  return iv;
}

Node* Parser::parse_array_keyword() {
  // The keyword is kept as written, for the function-call fallback at the end.
  std::string written = advance().text;
  Node* arr = make(Kind::Array, {}, flag::KEYWORD);
  if (is_op("<")) {
    // Steps back onto ARRAY so that parse_type reads ARRAY<...> as a whole type.
    pos_--;
    arr->set(Slot::To, parse_type(false));
  }
  if (is_op("[")) {
    Node* lit = parse_bracket_literal();
    arr->flags |= flag::BRACKET;
    // append takes each child out of lit, which is what ends this loop. The elements move onto
    // arr, which keeps the KEYWORD flag.
    while (!lit->kids.empty())
      arr->append(Slot::Expressions, lit->kids.front());
    return arr;
  }
  // ARRAY(SELECT ...) is accepted only without a type. ARRAY<T> must be followed by '[', and a
  // plain ARRAY(...) is a function call.
  if (!arr->get(Slot::To) && paren_starts_query()) {
    arr->append(Slot::Expressions, parse_subquery_in_parens());
    return arr;
  }
  if (arr->get(Slot::To))
    fail_here("'['");
  return parse_function_call(written);
}

Node* Parser::parse_struct_keyword() {
  advance();
  Node* st = make(Kind::Struct, {}, flag::KEYWORD);
  if (is_op("<")) {
    // Steps back onto STRUCT so parse_type reads STRUCT<...>. Here array_suffix stays on.
    pos_--;
    st->set(Slot::To, parse_type());
  }
  DepthGuard guard(*this);
  expect_op("(");
  if (!is_op(")")) {
    do {
      Node* e = parse_expression();
      // Each field may be named with AS, which wraps it in an Alias node. STRUCT() gives an empty
      // struct.
      if (match_kw("AS")) {
        Node* a = make(Kind::Alias);
        a->set(Slot::This, e);
        a->set(Slot::Alias, parse_identifier());
        e = a;
      }
      st->append(Slot::Expressions, e);
    } while (match_op(","));
  }
  expect_op(")");
  return st;
}

Node* Parser::parse_bracket_literal() {
  DepthGuard guard(*this);
  expect_op("[");
  Node* arr = make(Kind::Array, {}, flag::BRACKET);
  // no_colon_path_ is set inside the brackets and restored on both exits, including the
  // comprehension return.
  bool saved = no_colon_path_;
  no_colon_path_ = true;
  if (!is_op("]")) {
    do {
      // Breaking on ']' after a comma accepts a trailing comma, as in [1, 2,].
      if (is_op("]"))
        break;
      arr->append(Slot::Expressions, parse_expression());
      // Only a single first element followed by FOR makes a comprehension. The element is detached
      // from arr, and arr is left unused.
      if (d_.list_comprehensions && arr->kids.size() == 1 && is_kw("FOR")) {
        no_colon_path_ = saved;
        return parse_comprehension(arr->kids.front()->detach());
      }
    } while (match_op(","));
  }
  no_colon_path_ = saved;
  expect_op("]");
  return arr;
}

// [element FOR x[, i] IN list [IF condition]], after the element.
Node* Parser::parse_comprehension(Node* element) {
  expect_kw("FOR");
  Node* c = make(Kind::Comprehension);
  c->set(Slot::This, element);
  do {
    c->append(Slot::Expressions, parse_identifier());
  } while (match_op(","));
  expect_kw("IN");
  c->set(Slot::Expression, parse_expression());
  if (match_kw("IF"))
    c->set(Slot::Where, parse_expression());
  // The comprehension consumes the closing ']' itself, because parse_bracket_literal returns
  // without reaching its own expect_op.
  expect_op("]");
  return c;
}

Node* Parser::parse_brace_literal(bool map) {
  DepthGuard guard(*this);
  expect_op("{");
  Node* lit = make(map ? Kind::Map : Kind::Struct, {}, flag::BRACKET);
  bool saved = no_colon_path_;
  no_colon_path_ = true;
  bool wildcard = is_op("*") || (is_name_token() && is_op(".", 1) && is_op("*", 2));
  if (!map && d_.object_wildcards && wildcard) {
    // {*}, {t.* EXCLUDE a}: the object of a row's columns, named by column
    lit->append(Slot::Expressions, parse_primary());
  } else if (!is_op("}")) {
    do {
      if (is_op("}"))
        break;
      Node* kv = make(Kind::KeyValue);
      // In a struct, a bare name before ':' becomes an identifier key ({a: 1}). Any other key, and
      // every map key, is parsed as an expression, such as 'a'.
      if (!map && (peek().type == TokenType::Word || peek().type == TokenType::QuotedIdent) &&
          is_op(":", 1)) {
        kv->set(Slot::This, identifier_from(advance()));
      } else {
        kv->set(Slot::This, parse_expression());
      }
      expect_op(":");
      kv->set(Slot::Expression, parse_expression());
      lit->append(Slot::Expressions, kv);
    } while (match_op(","));
  }
  no_colon_path_ = saved;
  expect_op("}");
  return lit;
}

Node* Parser::parse_extract() {
  // Consumes EXTRACT; the caller has already checked that '(' follows.
  advance();
  DepthGuard guard(*this);
  expect_op("(");
  Node* e = make(Kind::Extract);
  if (peek().type == TokenType::Word) {
    std::string part = to_ascii_upper(advance().text);
    // WEEK(MONDAY) is folded into a single part text, WEEK(MONDAY).
    if (is_op("(") && peek(1).type == TokenType::Word && is_op(")", 2)) {
      advance();
      part += "(" + to_ascii_upper(advance().text) + ")";
      advance();
    }
    e->set(Slot::This, make(Kind::Var, part));
  } else {
    e->set(Slot::This, parse_primary());
  }
  // Accepts either EXTRACT(DAY FROM d) or the comma form EXTRACT(DAY, d).
  if (!match_kw("FROM"))
    expect_op(",");
  e->set(Slot::Expression, parse_expression());
  expect_op(")");
  return e;
}

Node* Parser::parse_trim() {
  std::string written = peek().text;
  bool special = false;
  if (!is_kw("BOTH", 2) && !is_kw("LEADING", 2) && !is_kw("TRAILING", 2)) {
    // TRIM(x FROM y) needs a scan; a plain call keeps the generic form.
    size_t depth = 0;
    // The scan starts at the '(' (k=1), so FROM must be at depth 1. In TRIM(' ' FROM x) FROM is
    // found, so the call is special. In TRIM(f(a FROM b)) FROM is at depth 2 and is ignored.
    for (size_t k = 1; peek(k).type != TokenType::End; ++k) {
      if (is_op("(", k))
        ++depth;
      else if (is_op(")", k)) {
        if (--depth == 0)
          break;
      } else if (depth == 1 && is_kw("FROM", k)) {
        special = true;
        break;
      }
    }
  } else {
    special = true;
  }
  advance();
  if (!special)
    return parse_function_call(written);
  DepthGuard guard(*this);
  expect_op("(");
  Node* t = make(Kind::Trim);
  for (std::string_view p : {"BOTH", "LEADING", "TRAILING"})
    if (match_kw(p))
      t->text = std::string(p);
  // TRIM(' ' FROM x) stores ' ' as Expression and x as This. TRIM(LEADING FROM x) takes the second
  // path, where This alone is set.
  if (!match_kw("FROM")) {
    Node* first = parse_expression();
    if (match_kw("FROM")) {
      t->set(Slot::Expression, first);
      t->set(Slot::This, parse_expression());
    } else {
      t->set(Slot::This, first);
    }
  } else {
    t->set(Slot::This, parse_expression());
  }
  expect_op(")");
  return t;
}

} // namespace vellumark::sql
