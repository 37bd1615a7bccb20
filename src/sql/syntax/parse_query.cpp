// Queries: WITH, set operations (a left-deep chain built in a loop), SELECT and its clauses.
#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {

// Parses an optional WITH, one query term, then folds each following set operator into a left-deep
// chain. Each operator node holds the chain so far in This and the next term in Expression, so "a
// UNION b EXCEPT c" becomes Except(Union(a, b), c). Afterwards, trailing ORDER/LIMIT/OFFSET are
// taken for a chain or a parenthesized query, and the WITH is hung on the innermost query.
Node* Parser::parse_query() {
  // Each guard raises the parser's depth count and fails past MAX_NESTING.
  // parse_subquery_in_parens and parse_with guard too, so every level of parentheses that recurses
  // back here is counted.
  DepthGuard guard(*this);
  Node* with = nullptr;
  if (is_kw("WITH"))
    with = parse_with();
  Node* left = parse_query_term();
  while (true) {
    // BigQuery's side word: LEFT / FULL [OUTER] / INNER before the operator.
    std::string side;
    // Side words are consumed only when set_operation_side_at has seen a set operator after them,
    // so a LEFT that begins anything else stays unread.
    if (size_t n = set_operation_side_at(0)) {
      for (size_t i = 0; i < n; ++i)
        side += (i ? " " : "") + to_ascii_upper(advance().text);
    }
    Kind kind;
    if (is_kw("UNION")) {
      kind = Kind::Union;
    } else if (is_kw("EXCEPT") || is_kw("MINUS")) {
      kind = Kind::Except;
    } else if (is_kw("INTERSECT")) {
      kind = Kind::Intersect;
    } else {
      // Reaching here with side words read cannot happen, because they are only consumed when an
      // operator follows.
      break;
    }
    advance();
    uint32_t flags = 0;
    if (match_kw("ALL"))
      flags |= flag::ALL;
    else if (match_kw("DISTINCT"))
      flags |= flag::DISTINCT;
    // The side word, or an empty string when there is none, is the operator's text;
    // parse_name_matching reads it to refuse STRICT after a side word.
    Node* op = make(kind, std::move(side), flags);
    op->append(Slot::This, left);
    // Name matching comes after ALL/DISTINCT and before the right-hand term, as the grammar orders
    // them.
    parse_name_matching(op);
    Node* right = parse_query_term();
    op->append(Slot::Expression, right);
    // ORDER BY / LIMIT after the last branch belong to the whole chain.
    if (right->kind == Kind::Select) {
      for (Slot s : {Slot::Order, Slot::Limit, Slot::Offset, Slot::Fetch}) {
        if (Node* c = right->get(s))
          op->set(s, c);
      }
    }
    left = op;
  }
  // (SELECT ...) ORDER BY ... LIMIT ...: the clauses belong to the parenthesized query.
  if (is_set_operation(left->kind) || left->kind == Kind::Subquery) {
    while (true) {
      // Only ORDER is checked here; parse_order then requires BY and fails without it.
      if (!left->get(Slot::Order) && is_kw("ORDER")) {
        left->set(Slot::Order, parse_order());
      } else if (!left->get(Slot::Limit) && is_kw("LIMIT")) {
        advance();
        Node* l = make(Kind::Limit);
        l->set(Slot::This, parse_expression());
        // PERCENT is read only where the dialect sets limit_percent; elsewhere the word stays
        // unread.
        if (d_.limit_percent && match_kw("PERCENT"))
          l->flags |= flag::PERCENT;
        left->set(Slot::Limit, l);
      } else if (!left->get(Slot::Offset) && is_kw("OFFSET")) {
        advance();
        Node* o = make(Kind::Offset);
        o->set(Slot::This, parse_expression());
        // ROWS and ROW are kept as the same flag.
        if (match_kw("ROWS") || match_kw("ROW"))
          o->flags |= flag::ROWS;
        left->set(Slot::Offset, o);
      } else {
        break;
      }
    }
  }
  // The WITH is attached only after the whole query is built, so it reaches the query inside
  // parentheses rather than the Subquery wrapper.
  if (with) {
    // A subquery holds no WITH: it goes to the query inside, however deep the parentheses.
    Node* target = left;
    // Example: "WITH t AS (...) ((SELECT 1))" walks down two Subquery levels to the SELECT. A
    // Subquery with no This stops the walk.
    while (target->kind == Kind::Subquery && target->get(Slot::This))
      target = target->get(Slot::This);
    // For example, "WITH a AS (...) (WITH b AS (...) SELECT 1)" fails, because the inner query
    // already holds a WITH.
    if (target->get(Slot::With))
      fail("query has two WITH clauses");
    // A VALUES list holds no WITH: refused rather than dropped.
    if (target->kind == Kind::Values)
      fail("a WITH clause before VALUES is not supported");
    target->set(Slot::With, with);
  }
  return left;
}

// Returns how many side words (0, 1 or 2) start at lookahead k, but only when UNION, EXCEPT or
// INTERSECT follows them. "FULL OUTER INTERSECT" gives 2 and "LEFT JOIN" gives 0. Nothing is
// consumed.
size_t Parser::set_operation_side_at(size_t k) const {
  size_t n = 0;
  // INNER and OUTER take no second word.
  if (is_kw("INNER", k) || is_kw("OUTER", k)) {
    n = 1;
  } else if (is_kw("LEFT", k) || is_kw("FULL", k)) {
    // LEFT OUTER counts 2. A bare LEFT counts 1.
    n = is_kw("OUTER", k + 1) ? 2 : 1;
  } else {
    return 0;
  }
  // MINUS is not in this check, so side words before MINUS give 0 and stay unread.
  return is_kw("UNION", k + n) || is_kw("EXCEPT", k + n) || is_kw("INTERSECT", k + n) ? n : 0;
}

// BY NAME [ON (cols)] or [STRICT] CORRESPONDING [BY (cols)] after the operator and ALL/DISTINCT.
void Parser::parse_name_matching(Node* op) {
  // list becomes true only when a column-list keyword follows: ON after BY NAME, or BY after
  // CORRESPONDING.
  bool list = false;
  if (match_kws({"BY", "NAME"})) {
    op->flags |= flag::BY_NAME;
    list = match_kw("ON");
  } else if (is_kw("CORRESPONDING") || (is_kw("STRICT") && is_kw("CORRESPONDING", 1))) {
    op->flags |= flag::BY_NAME | flag::ALT;
    if (match_kw("STRICT")) {
      // STRICT demands equal name sets; a side word says how unequal ones meet.
      if (!op->text.empty())
        fail("STRICT CORRESPONDING cannot follow " + op->text);
      op->flags |= flag::STRICT;
    }
    // Consumes CORRESPONDING itself; STRICT, if present, was consumed just above.
    advance();
    list = match_kw("BY");
  }
  if (!list)
    return;
  // A list needs parentheses and at least one name, so "BY NAME ON ()" fails in parse_identifier.
  expect_op("(");
  do {
    op->append(Slot::Using, parse_identifier());
  } while (match_op(","));
  expect_op(")");
}

// The sources after FROM, and their joins, into `sel`: the same for SELECT ... FROM and for a
// query that starts with FROM.
void Parser::parse_from_clause(Node* sel) {
  // FROM (a JOIN b ON ...) JOIN c: joins associate to the left, so the parentheses around
  // the leading joins change nothing and are not kept. A comma binds looser than JOIN, so
  // (a, b) JOIN c keeps its parentheses as a joined group.
  int open = 0;
  // Each step drops one leading parenthesis that holds no query, has no alias and holds no comma.
  // "FROM ((a JOIN b) JOIN c)" drops both, leaving open = 2. At MAX_NESTING the stripping stops
  // and the rest go to parse_source.
  while (is_op("(") && !paren_holds_query() && !paren_aliased() && !paren_holds_comma() &&
         open < MAX_NESTING) {
    advance();
    ++open;
  }
  Node* from = make(Kind::From);
  from->set(Slot::This, parse_source());
  sel->set(Slot::From, from);
  parse_joins(sel);
  // After each dropped ")", joins continue on the same select. So "(a JOIN b) JOIN c" ends up as
  // the flat chain a JOIN b JOIN c.
  for (; open > 0; --open) {
    expect_op(")");
    parse_joins(sel);
  }
}

// Dispatches on the first token. Anything not recognised fails with "expected SELECT".
Node* Parser::parse_query_term() {
  if (is_kw("SELECT"))
    return parse_select();
  if (is_kw("VALUES"))
    return parse_values();
  // paren_starts_query skips any run of "(", so "((SELECT 1))" is a query, while "(a JOIN b)"
  // falls through to the failure.
  if (is_op("(") && paren_starts_query())
    return parse_subquery_in_parens();
  if (starts_pivot_statement())
    return parse_pivot_query();
  // A query that starts with FROM builds the same Select node as SELECT ... FROM. When no SELECT
  // list follows, a single Star item stands in, so "FROM t" holds the tree of "SELECT * FROM t".
  if (is_kw("FROM") && d_.from_first) {
    Node* sel = make(Kind::Select);
    // Comments already pending go to the select before FROM is consumed.
    attach(sel);
    advance();
    parse_from_clause(sel);
    if (match_kw("SELECT")) {
      do {
        sel->append(Slot::Expressions, parse_projection());
      } while (match_op(","));
    } else {
      sel->append(Slot::Expressions, make(Kind::Star));
    }
    // The tail (WHERE through FETCH) is shared with parse_select.
    parse_select_tail(sel);
    return sel;
  }
  fail_here("SELECT");
}

// parse_query recurses back here for nested parentheses, and both functions hold a DepthGuard, so
// deep nesting fails instead of recursing without bound.
Node* Parser::parse_subquery_in_parens() {
  DepthGuard guard(*this);
  expect_op("(");
  Node* sub = make(Kind::Subquery);
  attach(sub);
  // The inner parse_query reads its own WITH, set operations and trailing clauses, so "(SELECT 1
  // UNION SELECT 2 ORDER BY 1)" keeps the ORDER BY inside.
  sub->set(Slot::This, parse_query());
  expect_op(")");
  return sub;
}

// Each CTE has a name, an optional column list, an optional USING KEY, AS (or no AS where
// allowed), an optional [NOT] MATERIALIZED, then its parenthesized body. The CTEs are separated by
// commas and collected as Cte nodes in the With node's Expressions.
Node* Parser::parse_with() {
  expect_kw("WITH");
  Node* with = make(Kind::With);
  attach(with);
  if (match_kw("RECURSIVE"))
    with->flags |= flag::RECURSIVE;
  do {
    Node* cte = make(Kind::Cte);
    attach(cte);
    // A CTE always has a name, so words that only stop implicit aliases (sample) name it too.
    Node* alias = make(Kind::TableAlias);
    alias->set(Slot::This, parse_identifier());
    // A parenthesis after the name is a column list only when no query starts inside it. "WITH t
    // (a, b) AS (...)" has a list; "WITH t (SELECT 1)" has a body.
    if (is_op("(") && !paren_starts_query()) {
      advance();
      do {
        alias->append(Slot::Columns, parse_identifier());
      } while (match_op(","));
      expect_op(")");
    }
    cte->set(Slot::Alias, alias);
    // Both USING and KEY are checked before either is consumed, and only under
    // recursive_using_key.
    if (d_.recursive_using_key && is_kw("USING") && is_kw("KEY", 1)) {
      skip(2);
      expect_op("(");
      do {
        cte->append(Slot::Using, parse_identifier());
      } while (match_op(","));
      expect_op(")");
    }
    // Snowflake also writes the body straight after the name: WITH t (SELECT ...)
    if (!(d_.cte_without_as && is_op("(") && paren_starts_query()))
      expect_kw("AS");
    // The marker is kept in the CTE's text; when there is none, text is not touched.
    if (match_kw("MATERIALIZED")) {
      cte->text = "MATERIALIZED";
    } else if (match_kws({"NOT", "MATERIALIZED"})) {
      cte->text = "NOT MATERIALIZED";
    }
    // The guard is declared inside the loop body, so it lives for one CTE body at a time.
    DepthGuard guard(*this);
    expect_op("(");
    cte->set(Slot::This, parse_query());
    expect_op(")");
    with->append(Slot::Expressions, cte);
  } while (match_op(","));
  return with;
}

Node* Parser::parse_select() {
  Node* sel = make(Kind::Select);
  // Leading comments are taken before SELECT is consumed, so comments written before SELECT land
  // on this node.
  sel->comments = take_leading();
  expect_kw("SELECT");
  if (is_kw("DISTINCT")) {
    advance();
    Node* dist = make(Kind::Distinct);
    if (match_kw("ON")) {
      expect_op("(");
      do {
        dist->append(Slot::On, parse_expression());
      } while (match_op(","));
      expect_op(")");
    }
    sel->set(Slot::Distinct, dist);
  } else {
    // ALL is the default and is consumed without being recorded.
    match_kw("ALL");
  }
  if (d_.supports_top && is_kw("TOP")) {
    advance();
    Node* lim = make(Kind::Limit);
    // TOP (expr) takes a full expression. Bare TOP takes one primary term, so "SELECT TOP 5 * FROM
    // t" does not read "5 * ..." as a product.
    if (match_op("(")) {
      lim->set(Slot::This, parse_expression());
      expect_op(")");
    } else {
      lim->set(Slot::This, parse_primary());
    }
    if (match_kw("PERCENT"))
      lim->flags |= flag::PERCENT;
    sel->set(Slot::Top, lim);
  }
  // AS STRUCT or AS VALUE is stored upper-cased in the select's text. Both words are checked
  // first, so a lone AS is not consumed.
  if (is_kw("AS") && (is_kw("STRUCT", 1) || is_kw("VALUE", 1))) {
    advance();
    sel->text = to_ascii_upper(advance().text);
  }
  do {
    // A FROM right after a comma ends the list once at least one item exists, which allows "SELECT
    // a, FROM t".
    if (is_kw("FROM") && !sel->list(Slot::Expressions).empty())
      break; // trailing comma
    sel->append(Slot::Expressions, parse_projection());
  } while (match_op(","));
  // EXCLUDE is read after the whole list, so it can see every item and star.
  if (d_.exclude_after_items && is_kw("EXCLUDE"))
    parse_select_exclude(sel);
  if (match_kw("FROM")) {
    parse_from_clause(sel);
    // parse_connect yields null when no CONNECT clause follows.
    if (Node* connect = parse_connect())
      sel->set(Slot::Connect, connect);
  }
  parse_select_tail(sel);
  return sel;
}

// Reads WHERE, GROUP BY and HAVING in that fixed order, then QUALIFY and WINDOW, USING SAMPLE, and
// finally ORDER/LIMIT/OFFSET/FETCH in any order. Both SELECT and FROM-first queries call it.
void Parser::parse_select_tail(Node* sel) {
  if (match_kw("WHERE")) {
    Node* w = make(Kind::Where);
    w->set(Slot::This, parse_expression());
    sel->set(Slot::Where, w);
  }
  if (is_kw("GROUP") && is_kw("BY", 1))
    sel->set(Slot::Group, parse_group());
  if (match_kw("HAVING")) {
    Node* h = make(Kind::Having);
    h->set(Slot::This, parse_expression());
    sel->set(Slot::Having, h);
  }
  // Two rounds let QUALIFY and WINDOW come in either order. In "WINDOW w AS (...) QUALIFY x",
  // round 0 takes WINDOW and round 1 takes QUALIFY; a filled slot stops a second read.
  for (int round = 0; round < 2; ++round) {
    if (!sel->get(Slot::Qualify) && match_kw("QUALIFY")) {
      Node* q = make(Kind::Qualify);
      q->set(Slot::This, parse_expression());
      sel->set(Slot::Qualify, q);
    }
    if (sel->list(Slot::Windows).empty() && match_kw("WINDOW")) {
      do {
        Node* w = make(Kind::Window);
        w->set(Slot::Name, parse_identifier());
        expect_kw("AS");
        expect_op("(");
        parse_window_spec(w);
        expect_op(")");
        sel->append(Slot::Windows, w);
      } while (match_op(","));
    }
  }
  // DuckDB samples the rows of the whole query after filtering and grouping.
  if (d_.using_sample && sel->get(Slot::From) && is_kw("USING") && is_kw("SAMPLE", 1)) {
    skip(2);
    sel->set(Slot::Sample, parse_sample_body(make(Kind::TableSample)));
  }
  // ORDER, LIMIT, OFFSET and FETCH may come in any order, each once. "OFFSET 5 LIMIT 10" works,
  // while a second LIMIT ends the loop unread.
  while (true) {
    if (!sel->get(Slot::Order) && is_kw("ORDER") && is_kw("BY", 1)) {
      sel->set(Slot::Order, parse_order());
    } else if (!sel->get(Slot::Order) && d_.cluster_by && is_kw("CLUSTER") && is_kw("BY", 1)) {
      // CLUSTER BY a: rows of one a together and sorted by it within each task
      skip(2);
      // CLUSTER BY fills the Order slot with text "CLUSTER", so it and ORDER BY exclude each
      // other.
      Node* o = make(Kind::Order, "CLUSTER");
      do {
        o->append(Slot::Expressions, parse_ordered());
      } while (match_op(","));
      sel->set(Slot::Order, o);
    } else if (!sel->get(Slot::Limit) && is_kw("LIMIT")) {
      advance();
      Node* l = make(Kind::Limit);
      // LIMIT ALL sets the ALL flag and leaves This empty.
      if (match_kw("ALL")) {
        l->flags |= flag::ALL;
      } else {
        l->set(Slot::This, parse_expression());
        if (d_.limit_percent && match_kw("PERCENT"))
          l->flags |= flag::PERCENT;
      }
      sel->set(Slot::Limit, l);
    } else if (!sel->get(Slot::Offset) && is_kw("OFFSET")) {
      advance();
      Node* o = make(Kind::Offset);
      o->set(Slot::This, parse_expression());
      if (match_kw("ROWS") || match_kw("ROW"))
        o->flags |= flag::ROWS;
      sel->set(Slot::Offset, o);
    } else if (!sel->get(Slot::Fetch) && is_kw("FETCH")) {
      advance();
      Node* f = make(Kind::Fetch);
      if (match_kw("NEXT"))
        f->text = "NEXT";
      else {
        expect_kw("FIRST");
        f->text = "FIRST";
      }
      // The count is optional: "FETCH FIRST ROW ONLY" leaves This empty.
      if (!is_kw("ROW") && !is_kw("ROWS"))
        f->set(Slot::This, parse_binary(level::ADDITIVE));
      if (match_kw("PERCENT"))
        f->flags |= flag::PERCENT;
      if (!match_kw("ROWS") && !match_kw("ROW"))
        fail_here("ROWS");
      // WITH TIES is recorded as the ALL flag; otherwise ONLY is required.
      if (match_kws({"WITH", "TIES"}))
        f->flags |= flag::ALL;
      else
        expect_kw("ONLY");
      sel->set(Slot::Fetch, f);
    } else {
      break;
    }
  }
}

Node* Parser::parse_projection() {
  Node* expr = parse_expression();
  return parse_alias_after(expr);
}

// SELECT a, * EXCLUDE b, c: names left out of the whole select list. Items of that name go, and
// each star leaves the name out, where the tree keeps such names.
void Parser::parse_select_exclude(Node* sel) {
  // The caller has checked EXCLUDE; this consumes it. Parentheses around the names are optional.
  advance();
  bool paren = match_op("(");
  std::vector<Node*> names;
  do {
    names.push_back(parse_identifier());
  } while (match_op(","));
  if (paren)
    expect_op(")");
  // Stars are collected once, before anything is removed. A star counts whether it is the item
  // itself or the This of a Column item.
  std::vector<Node*> stars;
  for (Node* item : sel->list(Slot::Expressions)) {
    Node* star = item->kind == Kind::Column ? item->get(Slot::This) : item;
    if (star && star->kind == Kind::Star)
      stars.push_back(star);
  }
  // For each name, items whose output name matches it case-blind are detached, a "*" name never
  // matching. Every star gets the name in its Except list: the first star takes the parsed node
  // and each later one a deep copy.
  for (Node* name : names) {
    std::vector<Node*> named;
    for (Node* item : sel->list(Slot::Expressions))
      if (item->output_name() != "*" &&
          foundation::equals_ascii_case_blind(item->output_name(), name->text))
        named.push_back(item);
    // A name fails only when nothing matches and there is no star. With a star present, a name
    // that matches nothing is still recorded.
    if (named.empty() && stars.empty())
      fail("EXCLUDE names " + name->text + ", which the select list does not give");
    for (Node* item : named)
      item->detach();
    for (size_t i = 0; i < stars.size(); ++i)
      stars[i]->append(Slot::Except, i == 0 ? name : deep_copy(name, tree_));
  }
  // Example: "SELECT a EXCLUDE a" removes the only item and fails here.
  if (sel->list(Slot::Expressions).empty())
    fail("EXCLUDE leaves no column");
}

// After AS, a string is an alias only where string_aliases allows it; words and quoted identifiers
// always are, and anything else fails. Without AS, only a quoted identifier or a word that is not
// an alias stop becomes the alias, so "SELECT a FROM t" leaves FROM unread.
Node* Parser::parse_alias_after(Node* expr) {
  if (match_kw("AS")) {
    Node* a = make(Kind::Alias);
    a->set(Slot::This, expr);
    if (peek().type == TokenType::String && d_.string_aliases) {
      const Token& t = advance();
      // A string alias is kept as a quoted identifier.
      a->set(Slot::Alias, make(Kind::Identifier, t.text, flag::QUOTED));
    } else if (peek().type == TokenType::Word || peek().type == TokenType::QuotedIdent) {
      a->set(Slot::Alias, identifier_from(advance()));
    } else {
      fail_here("an alias");
    }
    return a;
  }
  if (peek().type == TokenType::QuotedIdent ||
      (peek().type == TokenType::Word && !is_alias_stop(peek()))) {
    Node* a = make(Kind::Alias);
    a->set(Slot::This, expr);
    a->set(Slot::Alias, identifier_from(advance()));
    return a;
  }
  return expr;
}

Node* Parser::parse_group() {
  expect_kw("GROUP");
  expect_kw("BY");
  Node* g = make(Kind::Group);
  // GROUP BY ALL returns at once, with the flag set and no expressions.
  if (match_kw("ALL")) {
    g->flags |= flag::ALL;
    return g;
  }
  do {
    // Count_ serves here as the marker for a plain expression.
    Kind k = Kind::Count_;
    // ROLLUP and CUBE need "(" right after them, so a column with either name is still read as an
    // expression.
    if (is_kw("ROLLUP") && is_op("(", 1))
      k = Kind::Rollup;
    else if (is_kw("CUBE") && is_op("(", 1))
      k = Kind::Cube;
    else if (is_kw("GROUPING") && is_kw("SETS", 1))
      k = Kind::GroupingSets;
    if (k == Kind::Count_) {
      g->append(Slot::Expressions, parse_expression());
      continue;
    }
    advance();
    // GROUPING SETS is two words, so a second advance is needed.
    if (k == Kind::GroupingSets)
      advance();
    Node* n = make(k);
    expect_op("(");
    // An empty "()" is allowed and gives a node with no children.
    if (!is_op(")")) {
      do {
        // Inside GROUPING SETS, ROLLUP and CUBE become nested nodes, and "()" becomes an empty
        // Tuple. "GROUPING SETS ((a), ())" therefore gives an expression and an empty Tuple.
        if (k == Kind::GroupingSets && (is_kw("ROLLUP") || is_kw("CUBE"))) {
          Kind inner = is_kw("ROLLUP") ? Kind::Rollup : Kind::Cube;
          advance();
          Node* r = make(inner);
          expect_op("(");
          do {
            r->append(Slot::Expressions, parse_expression());
          } while (match_op(","));
          expect_op(")");
          n->append(Slot::Expressions, r);
        } else if (is_op("(") && is_op(")", 1)) {
          skip(2);
          n->append(Slot::Expressions, make(Kind::Tuple));
        } else {
          n->append(Slot::Expressions, parse_expression());
        }
      } while (match_op(","));
    }
    expect_op(")");
    g->append(Slot::Expressions, n);
  } while (match_op(","));
  return g;
}

Node* Parser::parse_order() {
  expect_kw("ORDER");
  expect_kw("BY");
  Node* o = make(Kind::Order);
  // ALL followed by "(" is read as an expression, not as ORDER BY ALL.
  if (is_kw("ALL") && !is_op("(", 1)) {
    advance();
    o->flags |= flag::ALL;
    if (match_kw("DESC"))
      o->flags |= flag::DESC;
    else if (match_kw("ASC"))
      o->flags |= flag::ASC;
    return o;
  }
  do {
    o->append(Slot::Expressions, parse_ordered());
  } while (match_op(","));
  return o;
}

Node* Parser::parse_ordered() {
  Node* ord = make(Kind::Ordered);
  ord->set(Slot::This, parse_expression());
  if (match_kw("DESC"))
    ord->flags |= flag::DESC;
  else if (match_kw("ASC"))
    ord->flags |= flag::ASC;
  // After NULLS, FIRST or LAST is required; anything else fails.
  if (is_kw("NULLS")) {
    advance();
    if (match_kw("FIRST"))
      ord->flags |= flag::NULLS_FIRST;
    else if (match_kw("LAST"))
      ord->flags |= flag::NULLS_LAST;
    else
      fail_here("FIRST or LAST");
  }
  return ord;
}

Node* Parser::parse_values() {
  expect_kw("VALUES");
  Node* v = make(Kind::Values);
  // A row is either a parenthesized Tuple, possibly empty, or a bare expression. "VALUES (1, 2),
  // (3, 4)" gives two Tuples; "VALUES 1, 2" gives two expressions.
  do {
    if (is_op("(")) {
      DepthGuard guard(*this);
      advance();
      Node* t = make(Kind::Tuple);
      if (!is_op(")")) {
        do {
          t->append(Slot::Expressions, parse_expression());
        } while (match_op(","));
      }
      expect_op(")");
      v->append(Slot::Expressions, t);
    } else {
      v->append(Slot::Expressions, parse_expression());
    }
  } while (match_op(","));
  return v;
}

} // namespace vellumark::sql
