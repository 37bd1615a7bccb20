// Function calls: special argument forms (named, lambdas, date parts, POSITION/SUBSTRING), the
// clauses inside the parentheses, and the FILTER / WITHIN GROUP / OVER suffixes with window specs.
#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {

// XMLTABLE(row PASSING doc COLUMNS name type [PATH p] [DEFAULT d] [NOT NULL], n FOR ORDINALITY):
// args are the row expression, the document and one ColumnDef per column.
void Parser::parse_xmltable_args(Node* fn) {
  // SPECIAL_ARGS records that the arguments use keyword syntax rather than commas.
  fn->flags |= flag::SPECIAL_ARGS;
  auto by_ref_or_value = [&]() {
    if (is_kw("BY") && (is_kw("REF", 1) || is_kw("VALUE", 1)))
      skip(2); // how the document is passed; PostgreSQL reads both alike
  };
  // The first two arguments are always the row expression and the document, so ColumnDefs start at
  // index 2.
  fn->append(Slot::Args, parse_expression());
  expect_kw("PASSING");
  by_ref_or_value();
  fn->append(Slot::Args, parse_expression());
  by_ref_or_value();
  expect_kw("COLUMNS");
  do {
    Node* def = make(Kind::ColumnDef);
    def->set(Slot::This, parse_identifier());
    if (match_kws({"FOR", "ORDINALITY"})) {
      def->flags |= flag::ORDINALITY;
    } else {
      def->set(Slot::To, parse_type());
      if (match_kw("PATH"))
        def->set(Slot::Expression, parse_binary(level::ADDITIVE));
      if (match_kw("DEFAULT"))
        def->set(Slot::Default, parse_binary(level::ADDITIVE));
      // NOT NULL sets NEGATED, while a bare NULL is consumed and leaves no trace.
      if (match_kws({"NOT", "NULL"}))
        def->flags |= flag::NEGATED;
      else
        match_kw("NULL");
    }
    fn->append(Slot::Args, def);
  } while (match_op(","));
}

// Called with the name already read and "(" next. The pending comments are taken before "(" and
// attached at the end, and the saved colon-path setting is restored on both return paths.
Node* Parser::parse_function_call(std::string name) {
  DepthGuard guard(*this);
  Node* fn = make(Kind::Function, std::move(name));
  std::vector<std::string> c = take_pending();
  expect_op("(");
  bool saved_colon = no_colon_path_;
  // Colon paths are turned back on inside the parentheses, whatever the enclosing context had set.
  no_colon_path_ = false;
  if (ieq(fn->text, "POSITION") && !is_op(")")) {
    // Parsed at OTHER level so that an IN after it is left unread, which lets POSITION(a IN b) be
    // told apart from POSITION(a, b).
    Node* first = parse_binary(level::OTHER);
    if (match_kw("IN")) {
      fn->flags |= flag::SPECIAL_ARGS;
      fn->append(Slot::Args, first);
      fn->append(Slot::Args, parse_expression());
      expect_op(")");
      no_colon_path_ = saved_colon;
      fn->comments = c;
      return parse_function_suffixes(fn);
    }
    fn->append(Slot::Args, first);
    if (match_op(","))
      parse_function_args(fn);
  } else if (d_.xml_functions && ieq(fn->text, "XMLTABLE") && !is_op(")")) {
    parse_xmltable_args(fn);
  } else if ((ieq(fn->text, "SUBSTRING") || ieq(fn->text, "SUBSTR")) && !is_op(")")) {
    Node* first = parse_expression();
    fn->append(Slot::Args, first);
    if (match_kw("FROM")) {
      fn->flags |= flag::SPECIAL_ARGS;
      fn->append(Slot::Args, parse_expression());
      if (match_kw("FOR"))
        fn->append(Slot::Args, parse_expression());
    } else if (match_kw("FOR")) { // SUBSTRING(x FOR n [FROM m]), kept in written order
      fn->flags |= flag::SPECIAL_ARGS | flag::LENGTH_FIRST;
      fn->append(Slot::Args, parse_expression());
      if (match_kw("FROM"))
        fn->append(Slot::Args, parse_expression());
    } else if (match_op(",")) {
      parse_function_args(fn);
    }
  } else {
    if (match_kw("DISTINCT"))
      fn->flags |= flag::DISTINCT;
    else if (is_kw("ALL") && !is_op(")", 1) && !is_op(",", 1))
      advance();
    if (!is_op(")"))
      parse_function_args(fn);
  }
  // NULLS_INSIDE records that IGNORE/RESPECT NULLS was written inside the parentheses; the same
  // words after ")" set the flag without it.
  if (is_kw("IGNORE") && is_kw("NULLS", 1)) {
    skip(2);
    fn->flags |= flag::IGNORE_NULLS | flag::NULLS_INSIDE;
  } else if (is_kw("RESPECT") && is_kw("NULLS", 1)) {
    skip(2);
    fn->flags |= flag::RESPECT_NULLS | flag::NULLS_INSIDE;
  }
  if (is_kw("ORDER") && is_kw("BY", 1))
    fn->set(Slot::Order, parse_order());
  if (match_kw("LIMIT")) {
    Node* l = make(Kind::Limit);
    l->set(Slot::This, parse_expression());
    fn->set(Slot::Limit, l);
  }
  expect_op(")");
  no_colon_path_ = saved_colon;
  fn->comments = c;
  return parse_function_suffixes(fn);
}

void Parser::parse_function_args(Node* fn) {
  // Argument indexes continue from the arguments already present, so the date part positions count
  // from the true position. A ")" right after a comma ends the list.
  size_t index = fn->list(Slot::Args).size();
  do {
    if (is_op(")"))
      break;
    fn->append(Slot::Args, parse_function_arg(fn, index++));
  } while (match_op(","));
}

// Tries each special form in turn: named argument, VARIADIC, XML forms, lambdas, date parts and a
// marked table argument. Only then does it fall back to a plain expression.
Node* Parser::parse_function_arg(const Node* fn, size_t index) {
  const Token& t = peek();
  bool name_tok = t.type == TokenType::Word || t.type == TokenType::QuotedIdent;
  if (name_tok && (is_op("=>", 1) || is_op(":=", 1))) {
    // The Kwarg text keeps the operator, => or :=, that was written.
    Node* k = make(Kind::Kwarg, peek(1).text);
    k->set(Slot::This, identifier_from(advance()));
    advance();
    k->set(Slot::Expression, parse_expression());
    return k;
  }
  if (d_.variadic_args && is_kw("VARIADIC")) {
    Node* v = make(Kind::Prefixed, to_ascii_upper(advance().text));
    v->set(Slot::This, parse_expression());
    return v;
  }
  if (d_.xml_functions) {
    // XMLELEMENT(NAME tag, XMLATTRIBUTES(v AS attr), content)
    if (index == 0 && ieq(fn->text, "XMLELEMENT") && is_kw("NAME") && is_name_token(1)) {
      Node* v = make(Kind::Prefixed, to_ascii_upper(advance().text));
      v->set(Slot::This, parse_identifier());
      return v;
    }
    if (ieq(fn->text, "XMLATTRIBUTES") || ieq(fn->text, "XMLFOREST")) {
      Node* e = parse_expression();
      if (!match_kw("AS"))
        return e;
      Node* a = make(Kind::Alias);
      a->set(Slot::This, e);
      a->set(Slot::Alias, parse_identifier());
      return a;
    }
  }
  if (d_.lambdas) {
    if (is_kw("LAMBDA") && is_name_token(1)) { // LAMBDA x, y : x + y
      advance();
      Node* l = make(Kind::Lambda, {}, flag::KEYWORD);
      do {
        l->append(Slot::Expressions, parse_identifier());
      } while (match_op(","));
      expect_op(":");
      l->set(Slot::This, parse_expression());
      return l;
    }
    if (name_tok && is_op("->", 1)) {
      Node* l = make(Kind::Lambda);
      l->append(Slot::Expressions, identifier_from(advance()));
      advance();
      l->set(Slot::This, parse_expression());
      return l;
    }
    // Scans ahead without consuming anything, over name and comma pairs, for a (x, y) -> body
    // lambda. For (x, y) -> x + y, k = 1 sees x and ","; k = 3 sees y and ")", then "->" at 5. Any
    // other shape is left for the expression parser.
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
  // The dialect lists which argument of which function is a date part. A bare word there becomes
  // an uppercase Var, and word(word) becomes one Var, such as "WEEK(MONDAY)".
  if (t.type == TokenType::Word && !d_.date_part_args.empty()) {
    for (const DatePartArg& dp : d_.date_part_args) {
      if (static_cast<size_t>(dp.index) != index || !ieq(fn->text, dp.function))
        continue;
      if (is_op(",", 1) || is_op(")", 1))
        return make(Kind::Var, to_ascii_upper(advance().text));
      if (is_op("(", 1) && peek(2).type == TokenType::Word && is_op(")", 3)) {
        std::string text = to_ascii_upper(advance().text);
        advance();
        text += "(" + to_ascii_upper(advance().text) + ")";
        advance();
        return make(Kind::Var, text);
      }
    }
  }
  if (Node* marked = parse_table_argument())
    return marked;
  // parse_having_bound may wrap the expression with a HAVING bound that follows it.
  return parse_having_bound(parse_expression());
}

// Wraps the call, in order, in WITHIN GROUP, FILTER and OVER, each around the result so far.
// IGNORE/RESPECT NULLS sets flags on the function itself, not on a wrapper.
Node* Parser::parse_function_suffixes(Node* fn) {
  Node* result = fn;
  if (is_kw("WITHIN") && is_kw("GROUP", 1)) {
    skip(2);
    expect_op("(");
    Node* wg = make(Kind::WithinGroup);
    wg->set(Slot::This, result);
    wg->set(Slot::Order, parse_order());
    expect_op(")");
    result = wg;
  }
  if (is_kw("FILTER") && is_op("(", 1)) {
    // The two advances consume FILTER and its "(".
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
    skip(2);
    fn->flags |= flag::IGNORE_NULLS;
  } else if (is_kw("RESPECT") && is_kw("NULLS", 1)) {
    skip(2);
    fn->flags |= flag::RESPECT_NULLS;
  }
  if (is_kw("OVER")) {
    advance();
    Node* w = make(Kind::Window);
    w->set(Slot::This, result);
    // OVER (spec) holds an inline window, while OVER name refers to a named window and keeps only
    // the name.
    if (is_op("(")) {
      DepthGuard guard(*this);
      advance();
      parse_window_spec(w);
      expect_op(")");
    } else {
      w->set(Slot::Alias, parse_identifier());
    }
    result = w;
  }
  return result;
}

Node* Parser::parse_window_spec(Node* w) {
  // A leading name that is not a clause keyword names a base window that the spec extends.
  if (is_name_token() && !is_kw("PARTITION") && !is_kw("ORDER") && !is_kw("ROWS") &&
      !is_kw("RANGE") && !is_kw("GROUPS"))
    w->set(Slot::Alias, parse_identifier());
  if (is_kw("PARTITION") && is_kw("BY", 1)) {
    skip(2);
    do {
      w->append(Slot::Partition, parse_expression());
    } while (match_op(","));
  }
  if (is_kw("ORDER") && is_kw("BY", 1))
    w->set(Slot::Order, parse_order());
  if (is_kw("ROWS") || is_kw("RANGE") || is_kw("GROUPS")) {
    Node* spec = make(Kind::WindowSpec, to_ascii_upper(advance().text));
    // Without BETWEEN, only Start is set and End stays empty.
    if (match_kw("BETWEEN")) {
      spec->set(Slot::Start, parse_frame_bound());
      expect_kw("AND");
      spec->set(Slot::End, parse_frame_bound());
    } else {
      spec->set(Slot::Start, parse_frame_bound());
    }
    if (is_kw("EXCLUDE")) {
      advance();
      std::string what;
      if (match_kws({"CURRENT", "ROW"}))
        what = "CURRENT ROW";
      else if (match_kws({"NO", "OTHERS"}))
        what = "NO OTHERS";
      else if (match_kw("GROUP"))
        what = "GROUP";
      else if (match_kw("TIES"))
        what = "TIES";
      else
        fail_here("CURRENT ROW, GROUP, TIES or NO OTHERS");
      // The EXCLUDE choice is kept as plain uppercase text in a Var.
      spec->set(Slot::Except, make(Kind::Var, what));
    }
    w->set(Slot::Spec, spec);
  }
  return w;
}

// UNBOUNDED and CURRENT ROW keep their whole text. Otherwise an offset expression, read through
// additive operators, is kept in This, and the text holds only PRECEDING or FOLLOWING.
Node* Parser::parse_frame_bound() {
  if (match_kw("UNBOUNDED")) {
    if (match_kw("PRECEDING"))
      return make(Kind::FrameBound, "UNBOUNDED PRECEDING");
    expect_kw("FOLLOWING");
    return make(Kind::FrameBound, "UNBOUNDED FOLLOWING");
  }
  if (match_kws({"CURRENT", "ROW"}))
    return make(Kind::FrameBound, "CURRENT ROW");
  Node* e = parse_binary(level::ADDITIVE);
  Node* b = make(Kind::FrameBound);
  b->set(Slot::This, e);
  if (match_kw("PRECEDING"))
    b->text = "PRECEDING";
  else if (match_kw("FOLLOWING"))
    b->text = "FOLLOWING";
  else
    fail_here("PRECEDING or FOLLOWING");
  return b;
}

} // namespace vellumark::sql
