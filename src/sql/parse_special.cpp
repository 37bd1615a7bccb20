// Keyword-led expression forms: CASE, CAST, EXTRACT, TRIM, INTERVAL, typed literals, ARRAY and
// STRUCT literals, function calls with their FILTER / WITHIN GROUP / OVER suffixes, data types.
#include <algorithm>

#include "sql/parser_impl.hpp"

namespace vellumark::sql {
namespace {

// Type words that turn a directly following string token into a typed literal: DATE '2020-01-01'
// becomes a Cast node flagged TYPED, with a string Literal as This and DataType DATE as To.
constexpr std::string_view TYPED_LITERALS[] = {
    "DATE",        "TIME",          "TIMESTAMP",     "DATETIME", "TIMESTAMPTZ", "TIMESTAMP_NTZ",
    "TIMESTAMP_LTZ", "TIMESTAMP_TZ", "JSON",         "NUMERIC",  "BIGNUMERIC",  "DECIMAL"};
// Names that are read as function calls with no parentheses, and only when no "(" follows them.
constexpr std::string_view NO_PAREN_FUNCTIONS[] = {
    "CURRENT_DATE", "CURRENT_TIMESTAMP", "CURRENT_TIME", "CURRENT_USER", "LOCALTIMESTAMP",
    "LOCALTIME", "SESSION_USER", "CURRENT_SCHEMA", "CURRENT_DATABASE", "CURRENT_ROLE",
    "SYSDATE"};
// Words accepted as the unit after an INTERVAL value. The second unit of a range such as DAY TO
// SECOND is also checked against this list.
constexpr std::string_view INTERVAL_UNITS[] = {
    "YEAR",   "YEARS",   "MONTH",   "MONTHS",  "DAY",         "DAYS",         "HOUR",
    "HOURS",  "MINUTE",  "MINUTES", "SECOND",  "SECONDS",     "WEEK",         "WEEKS",
    "QUARTER", "QUARTERS", "MILLISECOND", "MILLISECONDS", "MICROSECOND", "MICROSECONDS",
    "DAYOFWEEK", "DAYOFYEAR", "ISOWEEK", "ISOYEAR", "NANOSECOND", "NANOSECONDS"};

// Case-insensitive membership test, done as a linear scan with ieq.
bool in_list(std::string_view word, std::span<const std::string_view> list) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view w) { return ieq(word, w); });
}

}  // namespace

// handled starts as true and is set to false only at the final fall-through, so a caller must
// check it before treating nullptr as a result. The branches are tried in order and look only at
// the current word and the tokens after it.
Node* Parser::parse_keyword_form(bool& handled) {
  handled = true;
  const Token& t = peek();
  const std::string& w = t.text;
  // Several keywords count as special only when "(" follows them. For example, EXTRACT with no
  // paren falls through with handled set to false.
  bool call = is_op("(", 1);
  if (ieq(w, "NULL")) {
    advance();
    return make(Kind::Null);
  }
  if (ieq(w, "TRUE") || ieq(w, "FALSE")) {
    advance();
    // The text is uppercased, so true and TRUE give identical Boolean nodes.
    return make(Kind::Boolean, upper(w));
  }
  if (ieq(w, "CASE")) return parse_case();
  // The uppercased name records which of the three cast spellings was written. parse_cast then
  // starts at the "(".
  if (call && (ieq(w, "CAST") || ieq(w, "TRY_CAST") || ieq(w, "SAFE_CAST"))) {
    std::string name = upper(w);
    advance();
    return parse_cast(name);
  }
  if (call && ieq(w, "EXTRACT")) return parse_extract();
  if (call && ieq(w, "TRIM")) return parse_trim();
  // INTERVAL followed by "(" is not treated as an interval and falls through.
  if (ieq(w, "INTERVAL") && !call) return parse_interval();
  if (call && ieq(w, "EXISTS")) {
    advance();
    // EXISTS accepts only a parenthesized query; anything else fails here.
    if (!paren_starts_query()) fail_here("a subquery");
    return make_unary(Kind::Exists, parse_subquery_in_parens());
  }
  if (ieq(w, "ARRAY") && (call || is_op("[", 1) || is_op("<", 1))) return parse_array_keyword();
  if (ieq(w, "STRUCT") && (call || is_op("<", 1))) return parse_struct_keyword();
  // A MAP { ... } literal is recognised only when the dialect's bracket_struct is set. Passing
  // true makes the brace parser read every key as an expression.
  if (ieq(w, "MAP") && is_op("{", 1) && d_.bracket_struct) {
    advance();
    return parse_brace_literal(true);
  }
  // The node text keeps which of ANY, ALL or SOME was written. The parens hold either a subquery
  // or a single expression.
  if ((ieq(w, "ANY") || ieq(w, "ALL") || ieq(w, "SOME")) && call) {
    Node* any = make(Kind::Any, upper(w));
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
  // The string token's own flags are ORed onto the literal together with STRING, so they survive
  // into the Cast's This.
  if (peek(1).type == TokenType::String && in_list(w, TYPED_LITERALS)) {
    std::string type = upper(w);
    advance();
    Node* c = make(Kind::Cast, "CAST", flag::TYPED);
    const Token& s = advance();
    c->set(Slot::This, make(Kind::Literal, s.text, flag::STRING | s.flags));
    c->set(Slot::To, make(Kind::DataType, type));
    return c;
  }
  // The name joins both words in their written case: "APPROXIMATE count(" yields the function name
  // "APPROXIMATE count".
  if (ieq(w, "APPROXIMATE") && peek(1).type == TokenType::Word && is_op("(", 2)) {
    // Redshift: APPROXIMATE COUNT(DISTINCT x)
    std::string name = w;
    advance();
    name += " " + advance().text;
    return parse_function_call(name);
  }
  // Unlike the cast forms, the function name keeps its written case.
  if (!call && in_list(w, NO_PAREN_FUNCTIONS)) {
    std::string name = w;
    advance();
    return make(Kind::Function, name, flag::NO_PARENS);
  }
  handled = false;
  return nullptr;
}

// Entered with the name already consumed and "(" current. in_function_args_ and no_colon_path_ are
// saved and restored on both return paths. Pending comments are taken before the paren and
// attached to fn. The result comes from parse_function_suffixes and may wrap fn.
Node* Parser::parse_function_call(std::string name) {
  DepthGuard guard(*this);
  Node* fn = make(Kind::Function, std::move(name));
  std::vector<std::string> c = take_pending();
  expect_op("(");
  bool saved = in_function_args_;
  bool saved_colon = no_colon_path_;
  in_function_args_ = true;
  // Colon paths are allowed again inside arguments, even when an enclosing bracket literal had
  // turned them off.
  no_colon_path_ = false;
  // The first operand uses parse_other_ops instead of parse_expression, so that a following IN is
  // still unconsumed for match_kw to find.
  if (ieq(fn->text, "POSITION") && !is_op(")")) {
    Node* first = parse_other_ops();
    if (match_kw("IN")) {
      fn->flags |= flag::SPECIAL_ARGS;
      fn->append(Slot::Args, first);
      fn->append(Slot::Args, parse_expression());
      expect_op(")");
      // This early return has to restore both flags itself, just as the common exit does.
      in_function_args_ = saved;
      no_colon_path_ = saved_colon;
      fn->comments = c;
      return parse_function_suffixes(fn);
    }
    // Without IN, POSITION is an ordinary call. The remaining arguments are numbered from 1
    // because parse_function_args counts the args already appended.
    fn->append(Slot::Args, first);
    if (match_op(",")) parse_function_args(fn);
  } else if ((ieq(fn->text, "SUBSTRING") || ieq(fn->text, "SUBSTR")) && !is_op(")")) {
    Node* first = parse_expression();
    fn->append(Slot::Args, first);
    if (match_kw("FROM")) {
      fn->flags |= flag::SPECIAL_ARGS;
      fn->append(Slot::Args, parse_expression());
      if (match_kw("FOR")) fn->append(Slot::Args, parse_expression());
    } else if (match_op(",")) {
      parse_function_args(fn);
    }
  } else {
    if (match_kw("DISTINCT")) fn->flags |= flag::DISTINCT;
    else if (is_kw("ALL") && !is_op(")", 1) && !is_op(",", 1)) advance();
    if (!is_op(")")) parse_function_args(fn);
  }
  // Inside the parens, NULLS_INSIDE is set as well. That separates this form from the one after
  // ")" in parse_function_suffixes, which sets only IGNORE_NULLS or RESPECT_NULLS.
  if (is_kw("IGNORE") && is_kw("NULLS", 1)) {
    pos_ += 2;
    fn->flags |= flag::IGNORE_NULLS | flag::NULLS_INSIDE;
  } else if (is_kw("RESPECT") && is_kw("NULLS", 1)) {
    pos_ += 2;
    fn->flags |= flag::RESPECT_NULLS | flag::NULLS_INSIDE;
  }
  // The clauses after the arguments are read only in this order: IGNORE/RESPECT NULLS, then ORDER
  // BY, then LIMIT.
  if (is_kw("ORDER") && is_kw("BY", 1)) fn->set(Slot::Order, parse_order());
  if (match_kw("LIMIT")) {
    Node* l = make(Kind::Limit);
    l->set(Slot::This, parse_expression());
    fn->set(Slot::Limit, l);
  }
  expect_op(")");
  in_function_args_ = saved;
  no_colon_path_ = saved_colon;
  fn->comments = c;
  return parse_function_suffixes(fn);
}

void Parser::parse_function_args(Node* fn) {
  // index begins at the current argument count, so date-part positions stay correct after POSITION
  // or SUBSTRING has already appended a first argument.
  size_t index = fn->list(Slot::Args).size();
  do {
    // This check makes an empty list work and lets a trailing comma before ")" pass.
    if (is_op(")")) break;
    fn->append(Slot::Args, parse_function_arg(fn, index++));
  } while (match_op(","));
}

Node* Parser::parse_function_arg(const Node* fn, size_t index) {
  const Token& t = peek();
  bool name_tok = t.type == TokenType::Word || t.type == TokenType::QuotedIdent;
  if (name_tok && (is_op("=>", 1) || is_op(":=", 1))) {
    // The Kwarg text is the operator token (=> or :=); This is the parameter name.
    Node* k = make(Kind::Kwarg, peek(1).text);
    k->set(Slot::This, identifier_from(advance()));
    advance();
    k->set(Slot::Expression, parse_expression());
    return k;
  }
  if (d_.lambdas) {
    if (name_tok && is_op("->", 1)) {
      Node* l = make(Kind::Lambda);
      l->append(Slot::Expressions, identifier_from(advance()));
      advance();
      l->set(Slot::This, parse_expression());
      return l;
    }
    // Scans the parameter list with peek only and consumes nothing. For (a, b) -> e: k=1 sees a
    // then ",", k=3 sees b then ")", and peek(5) is "->", so a lambda follows. A list that closes
    // without "->" breaks out and falls through to an ordinary expression.
    if (is_op("(")) {
      size_t k = 1;
      while ((peek(k).type == TokenType::Word || peek(k).type == TokenType::QuotedIdent) &&
             (is_op(",", k + 1) || is_op(")", k + 1))) {
        if (is_op(")", k + 1)) {
          if (is_op("->", k + 2)) {
            advance();
            Node* l = make(Kind::Lambda);
            do {
              l->append(Slot::Expressions, identifier_from(advance()));
            } while (match_op(","));
            expect_op(")");
            expect_op("->");
            l->set(Slot::This, parse_expression());
            return l;
          }
          break;
        }
        k += 2;
      }
    }
  }
  // The dialect's date_part_args pairs a function name with an argument index. A bare word in that
  // position becomes an uppercased Var: day followed by "," gives DAY, and week(monday) gives
  // WEEK(MONDAY).
  if (t.type == TokenType::Word && !d_.date_part_args.empty()) {
    for (const DatePartArg& dp : d_.date_part_args) {
      if (static_cast<size_t>(dp.index) != index || !ieq(fn->text, dp.function)) continue;
      if (is_op(",", 1) || is_op(")", 1)) return make(Kind::Var, upper(advance().text));
      if (is_op("(", 1) && peek(2).type == TokenType::Word && is_op(")", 3)) {
        std::string text = upper(advance().text);
        advance();
        text += "(" + upper(advance().text) + ")";
        advance();
        return make(Kind::Var, text);
      }
    }
  }
  Node* e = parse_expression();
  // BigQuery-style named struct arguments and casts inside: STRUCT(1 AS a) handled elsewhere.
  return e;
}

// Wrappers are applied in a fixed order, each taking the previous result as This. So f() WITHIN
// GROUP (...) FILTER (...) OVER w yields Window(Filter(WithinGroup(fn))). IGNORE/RESPECT NULLS
// here marks fn itself and is recognised only between FILTER and OVER.
Node* Parser::parse_function_suffixes(Node* fn) {
  Node* result = fn;
  if (is_kw("WITHIN") && is_kw("GROUP", 1)) {
    pos_ += 2;
    expect_op("(");
    Node* wg = make(Kind::WithinGroup);
    wg->set(Slot::This, result);
    wg->set(Slot::Order, parse_order());
    expect_op(")");
    result = wg;
  }
  if (is_kw("FILTER") && is_op("(", 1)) {
    // These two advances skip FILTER and its "(".
    advance();
    advance();
    expect_kw("WHERE");
    Node* f = make(Kind::Filter);
    f->set(Slot::This, result);
    f->set(Slot::Expression, parse_expression());
    expect_op(")");
    result = f;
  }
  if (is_kw("IGNORE") && is_kw("NULLS", 1)) {
    pos_ += 2;
    fn->flags |= flag::IGNORE_NULLS;
  } else if (is_kw("RESPECT") && is_kw("NULLS", 1)) {
    pos_ += 2;
    fn->flags |= flag::RESPECT_NULLS;
  }
  if (is_kw("OVER")) {
    advance();
    Node* w = make(Kind::Window);
    w->set(Slot::This, result);
    if (is_op("(")) {
      DepthGuard guard(*this);
      advance();
      parse_window_spec(w);
      expect_op(")");
    } else {
      // OVER followed by a bare name stores that window's name as the Alias.
      w->set(Slot::Alias, parse_identifier());
    }
    result = w;
  }
  return result;
}

// Clauses are accepted only in this order: base window name, PARTITION BY, ORDER BY, frame. A
// leading name that is not a clause keyword is taken as a base window name.
Node* Parser::parse_window_spec(Node* w) {
  if (is_name_token() && !is_kw("PARTITION") && !is_kw("ORDER") && !is_kw("ROWS") &&
      !is_kw("RANGE") && !is_kw("GROUPS"))
    w->set(Slot::Alias, parse_identifier());
  if (is_kw("PARTITION") && is_kw("BY", 1)) {
    pos_ += 2;
    do {
      w->append(Slot::Partition, parse_expression());
    } while (match_op(","));
  }
  if (is_kw("ORDER") && is_kw("BY", 1)) w->set(Slot::Order, parse_order());
  if (is_kw("ROWS") || is_kw("RANGE") || is_kw("GROUPS")) {
    // The frame kind is uppercased. Without BETWEEN, only Start is set and End stays empty.
    Node* spec = make(Kind::WindowSpec, upper(advance().text));
    if (match_kw("BETWEEN")) {
      spec->set(Slot::Start, parse_frame_bound());
      expect_kw("AND");
      spec->set(Slot::End, parse_frame_bound());
    } else {
      spec->set(Slot::Start, parse_frame_bound());
    }
    w->set(Slot::Spec, spec);
  }
  return w;
}

Node* Parser::parse_frame_bound() {
  if (match_kw("UNBOUNDED")) {
    if (match_kw("PRECEDING")) return make(Kind::FrameBound, "UNBOUNDED PRECEDING");
    expect_kw("FOLLOWING");
    return make(Kind::FrameBound, "UNBOUNDED FOLLOWING");
  }
  if (match_kws({"CURRENT", "ROW"})) return make(Kind::FrameBound, "CURRENT ROW");
  // The offset uses parse_additive rather than parse_expression, so the AND that separates BETWEEN
  // bounds is left for parse_window_spec.
  Node* e = parse_additive();
  Node* b = make(Kind::FrameBound);
  b->set(Slot::This, e);
  if (match_kw("PRECEDING")) b->text = "PRECEDING";
  else if (match_kw("FOLLOWING")) b->text = "FOLLOWING";
  else fail_here("PRECEDING or FOLLOWING");
  return b;
}

Node* Parser::parse_case() {
  DepthGuard guard(*this);
  expect_kw("CASE");
  Node* c = make(Kind::Case);
  // A CASE with an operand is the simple form; going straight to WHEN gives the searched form. At
  // least one WHEN is required either way.
  if (!is_kw("WHEN")) c->set(Slot::This, parse_expression());
  while (match_kw("WHEN")) {
    Node* w = make(Kind::When);
    w->set(Slot::This, parse_expression());
    expect_kw("THEN");
    w->set(Slot::Expression, parse_expression());
    c->append(Slot::Ifs, w);
  }
  if (c->list(Slot::Ifs).empty()) fail_here("WHEN");
  if (match_kw("ELSE")) c->set(Slot::Default, parse_expression());
  expect_kw("END");
  return c;
}

// Entered at "(" with the cast keyword already consumed. The optional FORMAT expression is stored
// in Slot::Format.
Node* Parser::parse_cast(std::string name) {
  DepthGuard guard(*this);
  expect_op("(");
  Node* c = make(Kind::Cast, std::move(name));
  c->set(Slot::This, parse_expression());
  expect_kw("AS");
  c->set(Slot::To, parse_type());
  if (match_kw("FORMAT")) c->set(Slot::Format, parse_expression());
  expect_op(")");
  return c;
}

Node* Parser::parse_type(bool array_suffix) {
  DepthGuard guard(*this);
  if (peek().type != TokenType::Word && peek().type != TokenType::QuotedIdent)
    fail_here("a data type");
  if (peek().type == TokenType::QuotedIdent) {
    // A user-defined type keeps its quotes and case.
    std::string name(1, d_.quote_open);
    for (char ch : advance().text) {
      if (ch == d_.quote_close) name += ch;
      name += ch;
    }
    name += d_.quote_close;
    return make(Kind::DataType, name);
  }
  std::string name = upper(advance().text);
  auto two = [&](std::string_view a, std::string_view b) {
    if (name == a && is_kw(b)) {
      advance();
      name += " " + std::string(b);
    }
  };
  two("DOUBLE", "PRECISION");
  two("CHARACTER", "VARYING");
  // TIMESTAMP WITH TIME ZONE: WITH or WITHOUT is uppercased and appended, then pos_ += 2 skips
  // TIME ZONE.
  if ((name == "TIMESTAMP" || name == "TIME") && (is_kw("WITH") || is_kw("WITHOUT")) &&
      is_kw("TIME", 1) && is_kw("ZONE", 2)) {
    name += " " + upper(advance().text) + " TIME ZONE";
    pos_ += 2;
  }
  // Dotted type names such as schema.type are joined, with every part uppercased.
  while (is_op(".") && peek(1).type == TokenType::Word) {
    advance();
    name += "." + upper(advance().text);
  }
  Node* t = make(Kind::DataType, name);
  // A word followed by another name or by ":" is a field definition, as in STRUCT<a INT> or
  // STRUCT<a: INT>; the colon form sets ALT. Otherwise the item is a number such as 10 in
  // VARCHAR(10), MAX, or a nested type.
  auto field_or_type = [&]() -> Node* {
    bool named = (peek().type == TokenType::Word || peek().type == TokenType::QuotedIdent) &&
                 (peek(1).type == TokenType::Word || peek(1).type == TokenType::QuotedIdent ||
                  is_op(":", 1));
    if (!named) {
      if (peek().type == TokenType::Number) return make(Kind::Literal, advance().text);
      if (is_kw("MAX")) return make(Kind::Var, upper(advance().text));
      return parse_type();
    }
    Node* def = make(Kind::ColumnDef);
    def->set(Slot::This, identifier_from(advance()));
    if (match_op(":")) def->flags |= flag::ALT;
    def->set(Slot::To, parse_type());
    return def;
  };
  if (is_op("<")) {
    advance();
    t->flags |= flag::ANGLE;
    if (!is_op(">")) {
      do {
        t->append(Slot::Expressions, field_or_type());
      } while (match_op(","));
    }
    // For ARRAY<ARRAY<INT>>, the inner type meets a single ">>" token. It rewrites that token to
    // ">" and leaves it unconsumed, so the outer type's expect_op(">") consumes it.
    if (is_op(">>")) {
      toks_[pos_].text = ">";  // closes two nested types
    } else {
      expect_op(">");
    }
  } else if (is_op("(")) {
    advance();
    do {
      t->append(Slot::Expressions, field_or_type());
    } while (match_op(","));
    expect_op(")");
  }
  // Each [] or [n] suffix wraps the type in an ARRAY DataType and drops any size. INT[3][]
  // therefore becomes ARRAY(ARRAY(INT)).
  while (array_suffix && is_op("[") &&
         (is_op("]", 1) || (peek(1).type == TokenType::Number && is_op("]", 2)))) {
    advance();
    if (!is_op("]")) advance();
    advance();
    Node* arr = make(Kind::DataType, "ARRAY", flag::ARRAY_SUFFIX);
    arr->append(Slot::Expressions, t);
    t = arr;
  }
  return t;
}

Node* Parser::parse_interval() {
  expect_kw("INTERVAL");
  Node* iv = make(Kind::Interval);
  if (is_op("-")) {
    advance();
    // A leading minus is wrapped as Neg around the primary. Any unit after the value is optional.
    iv->set(Slot::This, make_unary(Kind::Neg, parse_primary()));
  } else {
    iv->set(Slot::This, parse_primary());
  }
  if (peek().type == TokenType::Word && in_list(peek().text, INTERVAL_UNITS)) {
    std::string unit = upper(advance().text);
    if (is_kw("TO") && peek(1).type == TokenType::Word && in_list(peek(1).text, INTERVAL_UNITS)) {
      advance();
      unit += " TO " + upper(advance().text);
    }
    iv->set(Slot::Unit, make(Kind::Var, unit));
  }
  return iv;
}

Node* Parser::parse_array_keyword() {
  std::string written = advance().text;
  Node* arr = make(Kind::Array, {}, flag::KEYWORD);
  if (is_op("<")) {
    // Stepping back onto the ARRAY word lets parse_type read ARRAY<...> as a type. false stops it
    // from treating the following "[" as an array suffix.
    pos_--;
    arr->set(Slot::To, parse_type(false));
  }
  if (is_op("[")) {
    Node* lit = parse_bracket_literal();
    arr->flags |= flag::BRACKET;
    while (!lit->kids.empty()) arr->append(Slot::Expressions, lit->kids.front());
    return arr;
  }
  // ARRAY(SELECT ...) keeps the subquery as its only element. A typed ARRAY<T> must be followed by
  // "[". Any other ARRAY(...) is parsed as a function call under the name as written.
  if (!arr->get(Slot::To) && paren_starts_query()) {
    arr->append(Slot::Expressions, parse_subquery_in_parens());
    return arr;
  }
  if (arr->get(Slot::To)) fail_here("'['");
  return parse_function_call(written);
}

// Handles STRUCT(...) and STRUCT<...>(...). Each element may carry "AS name", which wraps it in an
// Alias node.
Node* Parser::parse_struct_keyword() {
  advance();
  Node* st = make(Kind::Struct, {}, flag::KEYWORD);
  if (is_op("<")) {
    pos_--;
    st->set(Slot::To, parse_type());
  }
  DepthGuard guard(*this);
  expect_op("(");
  if (!is_op(")")) {
    do {
      Node* e = parse_expression();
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

// no_colon_path_ is set while elements are parsed and restored before "]". A trailing comma before
// "]" is accepted.
Node* Parser::parse_bracket_literal() {
  DepthGuard guard(*this);
  expect_op("[");
  Node* arr = make(Kind::Array, {}, flag::BRACKET);
  bool saved = no_colon_path_;
  no_colon_path_ = true;
  if (!is_op("]")) {
    do {
      if (is_op("]")) break;
      arr->append(Slot::Expressions, parse_expression());
    } while (match_op(","));
  }
  no_colon_path_ = saved;
  expect_op("]");
  return arr;
}

// In struct mode, a bare name directly followed by ":" becomes an identifier key. Map keys are
// always full expressions. no_colon_path_ keeps the ":" separator from being read as a path.
Node* Parser::parse_brace_literal(bool map) {
  DepthGuard guard(*this);
  expect_op("{");
  Node* lit = make(map ? Kind::Map : Kind::Struct, {}, flag::BRACKET);
  bool saved = no_colon_path_;
  no_colon_path_ = true;
  if (!is_op("}")) {
    do {
      if (is_op("}")) break;
      Node* kv = make(Kind::KeyValue);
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
  advance();
  DepthGuard guard(*this);
  expect_op("(");
  Node* e = make(Kind::Extract);
  // A word part is uppercased, and a part with an argument such as WEEK(SUNDAY) is joined into one
  // Var. A non-word part is parsed by parse_primary. Either FROM or "," may separate the part from
  // the source.
  if (peek().type == TokenType::Word) {
    std::string part = upper(advance().text);
    if (is_op("(") && peek(1).type == TokenType::Word && is_op(")", 2)) {
      advance();
      part += "(" + upper(advance().text) + ")";
      advance();
    }
    e->set(Slot::This, make(Kind::Var, part));
  } else {
    e->set(Slot::This, parse_primary());
  }
  if (!match_kw("FROM")) expect_op(",");
  e->set(Slot::Expression, parse_expression());
  expect_op(")");
  return e;
}

Node* Parser::parse_trim() {
  std::string written = peek().text;
  bool special = false;
  // peek(2) is the token just inside "TRIM(". Otherwise the scan looks for FROM at depth 1: TRIM('
  // ' FROM x) is special, while TRIM(x) stays a generic call. The scan stops at the matching ")"
  // or at the end of input.
  if (!is_kw("BOTH", 2) && !is_kw("LEADING", 2) && !is_kw("TRAILING", 2)) {
    // TRIM(x FROM y) needs a scan; a plain call keeps the generic form.
    size_t depth = 0;
    for (size_t k = 1; peek(k).type != TokenType::End; ++k) {
      if (is_op("(", k)) ++depth;
      else if (is_op(")", k)) {
        if (--depth == 0) break;
      } else if (depth == 1 && is_kw("FROM", k)) {
        special = true;
        break;
      }
    }
  } else {
    special = true;
  }
  // TRIM is consumed only after the lookahead, and written keeps its original case for the generic
  // call.
  advance();
  if (!special) return parse_function_call(written);
  DepthGuard guard(*this);
  expect_op("(");
  Node* t = make(Kind::Trim);
  for (std::string_view p : {"BOTH", "LEADING", "TRAILING"})
    if (match_kw(p)) t->text = std::string(p);
  // TRIM(c FROM s) stores s as This and c as Expression. TRIM(FROM s) and TRIM(LEADING s) set only
  // This.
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

}  // namespace vellumark::sql
