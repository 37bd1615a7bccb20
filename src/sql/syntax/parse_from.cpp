// FROM sources (tables, derived tables, table functions, UNNEST, LATERAL, VALUES), their
// suffixes (time travel, alias, sample, PIVOT) and joins.
#include <algorithm>
#include <cctype>

#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {

// Compares case-insensitively against the words that may start or make up a join. Callers use it
// to stop an unmarked word from being read as a table alias and to decide when a join begins.
// DIRECTED is not in the list; directed_join_at handles it.
bool is_join_word(std::string_view w) {
  for (std::string_view k : {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL", "ASOF",
                             "POSITIONAL", "ANTI", "SEMI", "OUTER"})
    if (ieq(w, k))
      return true;
  return false;
}

// Dispatches on the next tokens to one source form. Most branches fall through to
// parse_source_suffixes. LATERAL and the PartiQL UNPIVOT form return early, so they take only
// their own alias or AT and never a version, sample or PIVOT.
Node* Parser::parse_source() {
  DepthGuard guard(*this);
  Node* source = nullptr;
  // A parenthesis opens either a derived table or a parenthesized join tree; paren_holds_query
  // decides which before anything is consumed.
  if (is_op("(")) {
    if (paren_holds_query()) {
      source = parse_subquery_in_parens();
    } else {
      source = parse_joined_table();
    }
  } else if (is_kw("LATERAL")) {
    advance();
    Node* lat = make(Kind::Lateral);
    attach(lat);
    if (is_op("(")) {
      lat->set(Slot::This, parse_subquery_in_parens());
    } else {
      // LATERAL without a parenthesis must name a function and be followed by its argument list;
      // anything else is an error.
      std::string name = parse_function_name();
      if (!is_op("("))
        fail_here("'('");
      lat->set(Slot::This, parse_function_call(name));
      if (match_kws({"WITH", "ORDINALITY"}))
        lat->flags |= flag::ORDINALITY;
    }
    // Passing true lets the alias carry a column list, as in LATERAL f(x) AS t(a, b).
    if (Node* alias = parse_table_alias(true))
      lat->set(Slot::Alias, alias);
    return lat;
  } else if (is_kw("UNNEST") && is_op("(", 1)) {
    source = parse_unnest();
  } else if (d_.partiql_at && is_kw("UNPIVOT") && !is_op("(", 1)) {
    // UNPIVOT c.obj AS v AT k: one row per attribute of a SUPER object, its value and name
    advance();
    // The UNNEST kind is reused with the UNPIVOT flag, so later code treats it like an UNNEST: no
    // version, no sample and no PIVOT.
    Node* u = make(Kind::Unnest, {}, flag::UNPIVOT);
    attach(u);
    // Reads at access precedence, so a dotted path like c.obj is one operand and the alias that
    // follows is left unread.
    u->append(Slot::Expressions, parse_binary(level::ACCESS));
    if (Node* alias = parse_table_alias(false))
      u->set(Slot::Alias, alias);
    if (match_kw("AT"))
      u->set(Slot::Offset, parse_identifier());
    return u;
  } else if (d_.rows_from && is_kw("ROWS") && is_kw("FROM", 1) && is_op("(", 2)) {
    source = parse_rows_from();
  } else if (is_kw("TABLE") && is_op("(", 1)) {
    advance();
    expect_op("(");
    // WRAPPED marks the TABLE( ... ) spelling around the call.
    Node* tf = make(Kind::TableFunction, {}, flag::WRAPPED);
    attach(tf);
    tf->set(Slot::This, parse_function_call(parse_function_name()));
    expect_op(")");
    source = tf;
  } else if (is_kw("VALUES")) {
    source = parse_values();
  } else if (d_.stage_references && is_op("@")) {
    source = parse_stage();
  } else if (peek().type == TokenType::String && d_.file_tables) {
    Node* table = make(Kind::Table);
    table->comments = take_leading();
    const Token& t = advance();
    table->set(Slot::This, make(Kind::Literal, t.text, flag::STRING | t.flags));
    source = table;
  } else if (is_name_token() || (peek().type == TokenType::Word && is_op("(", 1)) ||
             (d_.hash_temp_tables && is_op("#")) || brace_parameter_at(0)) {
    Node* table = make(Kind::Table);
    table->comments = take_leading();
    parse_table_name(table);
    attach_trailing(table);
    // The Table node only serves to read the dotted name. When "(" follows, its parts become the
    // function name and the Table node is replaced by a TableFunction that inherits its comments.
    if (is_op("(")) {
      // A table-valued function: name(args)
      Node* tf = make(Kind::TableFunction);
      tf->comments = table->comments;
      std::vector<Node*> parts(table->kids.begin(), table->kids.end());
      tf->set(Slot::This, parse_function_call(function_name(parts)));
      if (match_kws({"WITH", "ORDINALITY"}))
        tf->flags |= flag::ORDINALITY;
      source = tf;
    } else {
      source = table;
    }
  } else {
    fail_here("a table");
  }
  // Every source that reaches here, including derived tables, VALUES and stages, gets the alias,
  // sample and PIVOT suffixes.
  parse_source_suffixes(source);
  return source;
}

// Reads dotted name parts and assigns them from the right. One part fills This, two fill Db and
// This, three fill Catalog, Db and This. For example, a.b gives an offset of 1, so a goes to Db
// and b to This.
Node* Parser::parse_table_name(Node* table) {
  std::vector<Node*> parts;
  // With quoted_dotted_paths, one quoted identifier holding dots is split into quoted parts, so a
  // quoted proj.ds.t counts as three parts, just like the unquoted form.
  auto add_part = [&](Node* id) {
    if (d_.quoted_dotted_paths && id->has(flag::QUOTED) &&
        id->text.find('.') != std::string::npos) {
      std::string_view text = id->text;
      size_t start = 0;
      while (true) {
        size_t dot = text.find('.', start);
        // When there is no further dot, substr is given npos and takes the rest of the text as the
        // last part.
        std::string_view part =
            text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        parts.push_back(make(Kind::Identifier, std::string(part), flag::QUOTED));
        if (dot == std::string_view::npos)
          break;
        start = dot + 1;
      }
      return;
    }
    parts.push_back(id);
  };
  auto read_part = [&]() {
    // #name is a temp table only as the first part and only when the word touches the "#"; "# t"
    // is not merged.
    if (d_.hash_temp_tables && parts.empty() && is_op("#") && peek(1).type == TokenType::Word &&
        !peek(1).space_before) {
      advance();
      parts.push_back(make(Kind::Identifier, "#" + advance().text));
      return;
    }
    // ${db}.t: the variable is substituted before the warehouse parses, so it stays verbatim
    if (brace_parameter_at(0)) {
      parts.push_back(make(Kind::Parameter, advance().text));
      return;
    }
    const Token& first = peek();
    // A number token may start a part only in dialects with hyphenated names, such as a project id
    // that begins with digits.
    if (first.type != TokenType::Word && first.type != TokenType::QuotedIdent &&
        !(first.type == TokenType::Number && d_.hyphenated_tables))
      fail_here("a table name");
    const bool number = first.type == TokenType::Number;
    if (number && !std::all_of(first.text.begin(), first.text.end(),
                               [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      fail_here("a table name"); // 1.5 or 1e-3 is no name part
    Node* id = identifier_from(advance());
    // d.3: a part that the tokenizer read as a number is only ever written back quoted
    if (number)
      id->flags |= flag::QUOTED;
    // Only a part with no flags (a plain word) or a number part may absorb hyphens; an already
    // quoted part is left as it is.
    if (d_.hyphenated_tables && (id->flags == 0 || number)) {
      // my-project-1.dataset: hyphenated names written without quotes
      bool merged = false;
      // Both sides of "-" must be free of spaces. For example, my-project-1 becomes the single
      // text "my-project-1", while a - b stays an expression.
      while (is_op("-") && !peek().space_before &&
             (peek(1).type == TokenType::Word || peek(1).type == TokenType::Number) &&
             !peek(1).space_before) {
        advance();
        id->text += "-" + advance().text;
        merged = true;
      }
      // A merged name could not be read back unquoted, so it is flagged QUOTED.
      if (merged)
        id->flags |= flag::QUOTED;
    }
    // A "*" touching the last part is glued onto it, so events_* becomes the quoted name
    // "events_*".
    if (d_.hyphenated_tables && is_op("*") && !peek().space_before) {
      advance();
      id->text += "*";
      id->flags |= flag::QUOTED;
    }
    add_part(id);
  };
  read_part();
  // The loop stops at a "." that is directly followed by "(".
  while (is_op(".") && !is_op("(", 1)) {
    advance();
    read_part();
  }
  // A name with more than three parts is an error unless the dialect allows long paths and the
  // name is not a function name.
  if (parts.size() > 3) {
    if (!d_.long_table_paths || is_op("("))
      fail("a table name has at most three parts");
    // INFORMATION_SCHEMA views sit below a project and a dataset or region: the view keeps its
    // schema and name, so that it binds and is found like any table, and the leading parts
    // become one catalog part. It stays quoted when all of them were; the printer quotes each
    // part that needs it anyway.
    Node* lead = parts.front();
    // extra is the count of leading parts folded into the first. For a.b.c.d.e, extra is 3, so
    // lead becomes "a.b.c" and the erase leaves a.b.c, d, e. For a.b.c.d, the result is a.b, c, d.
    size_t extra = parts.size() - 2;
    for (size_t i = 1; i < extra; ++i) {
      lead->text += '.';
      lead->text += parts[i]->text;
      if (!parts[i]->has(flag::QUOTED))
        lead->flags &= ~flag::QUOTED;
    }
    lead->flags |= flag::PATH;
    parts.erase(parts.begin() + 1, parts.begin() + static_cast<std::ptrdiff_t>(extra));
  }
  // With table_descendants, a "*" after the name marks the table as including its descendants;
  // this is separate from the glued "*" read above.
  if (d_.table_descendants && is_op("*")) {
    advance();
    table->flags |= flag::DESCENDANTS;
  }
  static constexpr Slot ORDER[] = {Slot::Catalog, Slot::Db, Slot::This};
  size_t offset = 3 - parts.size();
  for (size_t i = 0; i < parts.size(); ++i)
    table->set(ORDER[offset + i], parts[i]);
  return table;
}

// Returns nullptr when no alias is present. Without AS, it accepts only a quoted identifier or a
// word that is not an alias stop, a join word or DIRECTED JOIN. After AS, a name is required.
Node* Parser::parse_table_alias(bool allow_columns) {
  bool explicit_as = match_kw("AS");
  if (!explicit_as) {
    if (peek().type != TokenType::QuotedIdent &&
        !(peek().type == TokenType::Word && !is_alias_stop(peek()) && !is_join_word(peek().text) &&
          !directed_join_at(0)))
      return nullptr;
  } else if (peek().type != TokenType::QuotedIdent && peek().type != TokenType::Word) {
    fail_here("an alias");
  }
  Node* alias = make(Kind::TableAlias);
  alias->set(Slot::This, identifier_from(advance()));
  // A column list is read only when the caller allows it; the WITH OFFSET and UNPIVOT callers pass
  // false.
  if (allow_columns && is_op("(")) {
    advance();
    do {
      Node* name = parse_identifier();
      // Under rows_from, a column name followed by anything other than "," or ")" is read as a
      // name and type pair.
      if (d_.rows_from && !is_op(",") && !is_op(")")) {
        // AS t(a int, b text): a record-returning function's columns with their types
        Node* def = make(Kind::ColumnDef);
        def->set(Slot::This, name);
        def->set(Slot::To, parse_type());
        name = def;
      }
      alias->append(Slot::Columns, name);
    } while (match_op(","));
    expect_op(")");
  }
  return alias;
}

// Runs the suffixes in a fixed order: version, sample, alias (with an optional version after it),
// PartiQL AT, WITH OFFSET, sample again, PIVOT/UNPIVOT, MATCH_RECOGNIZE. Version and sample apply
// only to plain tables.
void Parser::parse_source_suffixes(Node* source) {
  bool has_version = source->kind == Kind::Table;
  bool has_sample = source->kind == Kind::Table;
  auto parse_version = [&]() -> Node* {
    // Returns early when a version is already set, so the second call after the alias is a no-op
    // if one was read before it.
    if (!has_version || source->get(Slot::Version))
      return nullptr;
    Node* v = nullptr;
    if (match_kws({"FOR", "SYSTEM_TIME", "AS", "OF"})) {
      v = make(Kind::Version, "FOR SYSTEM_TIME AS OF");
      v->set(Slot::This, parse_binary(level::ADDITIVE));
    } else if (((d_.at_before_versions && (is_kw("AT") || is_kw("BEFORE"))) ||
                (d_.at_versions && is_kw("AT") && (is_kw("VERSION", 2) || is_kw("TIMESTAMP", 2)) &&
                 is_op("=>", 3))) &&
               is_op("(", 1)) {
      // The uppercased AT or BEFORE becomes the function name and is parsed as a call.
      std::string name = to_ascii_upper(advance().text);
      v = make(Kind::Version);
      v->set(Slot::This, parse_function_call(name));
    } else if (match_kws({"TIMESTAMP", "AS", "OF"}) || match_kws({"VERSION", "AS", "OF"})) {
      // After three matched words, pos_ - 3 is the first of them, and it tells which of the two
      // forms matched.
      v = make(Kind::Version,
               ieq(toks_[pos_ - 3].text, "VERSION") ? "VERSION AS OF" : "TIMESTAMP AS OF");
      v->set(Slot::This, parse_binary(level::ADDITIVE));
    }
    if (v)
      source->set(Slot::Version, v);
    return v;
  };
  parse_version();
  auto parse_sample = [&]() {
    if (!has_sample || source->get(Slot::Sample))
      return false;
    // SAMPLE counts only where the dialect allows it. The ALT flag records that spelling instead
    // of TABLESAMPLE.
    bool sample_kw = is_kw("SAMPLE") && d_.sample_keyword;
    if (!is_kw("TABLESAMPLE") && !sample_kw)
      return false;
    advance();
    Node* s = make(Kind::TableSample);
    if (sample_kw)
      s->flags |= flag::ALT;
    source->set(Slot::Sample, parse_sample_body(s));
    return true;
  };
  parse_sample();
  // The alias block is skipped only for an UNNEST that already has an alias.
  if (source->kind != Kind::Unnest || !source->get(Slot::Alias)) {
    bool unnest = source->kind == Kind::Unnest;
    // On a plain table, PIVOT and UNPIVOT are not taken as aliases, and neither is the start of
    // MATCH_RECOGNIZE.
    bool ok_alias = !(source->kind == Kind::Table && (is_kw("PIVOT") || is_kw("UNPIVOT"))) &&
                    !match_recognize_at();
    if (ok_alias) {
      if (Node* alias = parse_table_alias(true)) {
        source->set(Slot::Alias, alias);
        // t AS a AT (VERSION => 3): the version may also follow the alias
        if (Node* v = parse_version())
          v->flags |= flag::ALT;
      }
    }
    // PartiQL AT needs a name right after it, so an AT followed by "(" is left for the version
    // forms above.
    if (d_.partiql_at && source->kind == Kind::Table && is_kw("AT") && is_name_token(1)) {
      advance();
      source->set(Slot::Offset, parse_identifier());
    }
    if (unnest && match_kws({"WITH", "OFFSET"})) {
      source->flags |= flag::WITH_OFFSET;
      // Only the identifier of the alias is kept, in Offset; WITH OFFSET alone sets just the flag.
      if (Node* o = parse_table_alias(false))
        source->set(Slot::Offset, o->get(Slot::This));
    }
  }
  // A second try lets TABLESAMPLE follow the alias; it does nothing if a sample was already read.
  parse_sample();
  // The "(" is looked for at offset 1, or at offset 3 after INCLUDE/EXCLUDE NULLS. Several PIVOTs
  // can chain, each appended in order.
  while (source->kind != Kind::Values && source->kind != Kind::Unnest &&
         source->kind != Kind::Lateral && (is_kw("PIVOT") || is_kw("UNPIVOT")) &&
         is_op("(", 1 + (is_kw("INCLUDE", 1) || is_kw("EXCLUDE", 1) ? 2 : 0))) {
    bool unpivot = is_kw("UNPIVOT");
    advance();
    source->append(Slot::Pivots, parse_pivot(unpivot));
  }
  // MATCH_RECOGNIZE shares the Pivots list with PIVOT and UNPIVOT, so it follows them in written
  // order.
  if (source->kind != Kind::Values && source->kind != Kind::Unnest &&
      source->kind != Kind::Lateral && match_recognize_at())
    source->append(Slot::Pivots, parse_match_recognize());
}

Node* Parser::parse_pivot(bool unpivot) {
  Node* p = make(Kind::Pivot, {}, unpivot ? flag::UNPIVOT : 0);
  if (match_kws({"INCLUDE", "NULLS"}))
    p->flags |= flag::INCLUDE_NULLS;
  else if (match_kws({"EXCLUDE", "NULLS"}))
    p->flags |= flag::EXCLUDE_NULLS;
  expect_op("(");
  // UNPIVOT ((a, b) FOR ...) unpivots several value columns at once; they are kept as one Tuple.
  if (unpivot && is_op("(")) {
    advance();
    Node* t = make(Kind::Tuple);
    do {
      t->append(Slot::Expressions, parse_expression());
    } while (match_op(","));
    expect_op(")");
    p->append(Slot::Expressions, t);
  } else {
    do {
      Node* e = parse_expression();
      // PIVOT aggregates may carry aliases; UNPIVOT value columns may not.
      p->append(Slot::Expressions, unpivot ? e : parse_alias_after(e));
    } while (match_op(","));
  }
  expect_kw("FOR");
  // The FOR columns are read as primaries only, so the IN that follows is left for expect_kw.
  if (is_op("(")) {
    advance();
    Node* t = make(Kind::Tuple);
    do {
      t->append(Slot::Expressions, parse_primary());
    } while (match_op(","));
    expect_op(")");
    p->set(Slot::Field, t);
  } else {
    p->set(Slot::Field, parse_primary());
  }
  expect_kw("IN");
  // Snowflake also takes the values from the data: IN (ANY [ORDER BY ...]) or IN (SELECT ...).
  if (paren_starts_query()) {
    p->set(Slot::Query, parse_subquery_in_parens());
  } else {
    expect_op("(");
    // ANY counts only when ")" or ORDER follows it. It sets the ALL flag instead of giving values;
    // ANY followed by anything else is read as an ordinary expression.
    if (is_kw("ANY") && (is_op(")", 1) || is_kw("ORDER", 1))) {
      advance();
      p->flags |= flag::ALL;
      if (is_kw("ORDER"))
        p->set(Slot::Order, parse_order());
    } else {
      do {
        Node* e = parse_expression();
        // Under UNPIVOT, a string, with or without AS before it, names the value; anything else
        // goes through the usual alias parsing.
        if (unpivot && (peek().type == TokenType::String ||
                        (is_kw("AS") && peek(1).type == TokenType::String))) {
          // (a1, b1) AS 'Q1': the value the name column takes, written back as a string
          match_kw("AS");
          Node* a = make(Kind::Alias);
          a->set(Slot::This, e);
          a->set(Slot::Alias, make(Kind::Identifier, advance().text, flag::STRING | flag::QUOTED));
          e = a;
        } else {
          e = parse_alias_after(e);
        }
        p->append(Slot::Values, e);
      } while (match_op(","));
    }
    expect_op(")");
  }
  // DEFAULT ON NULL (expr) fills the slot that the PIVOT defaults to.
  if (match_kws({"DEFAULT", "ON", "NULL"})) {
    expect_op("(");
    p->set(Slot::Default, parse_expression());
    expect_op(")");
  }
  expect_op(")");
  if (Node* alias = parse_table_alias(true))
    p->set(Slot::Alias, alias);
  return p;
}

Node* Parser::parse_unnest() {
  expect_kw("UNNEST");
  // Reached only after parse_source has seen UNNEST followed by "(".
  Node* u = make(Kind::Unnest);
  attach(u);
  expect_op("(");
  // Several arguments are allowed and each one is kept in order.
  do {
    u->append(Slot::Expressions, parse_expression());
  } while (match_op(","));
  expect_op(")");
  if (match_kws({"WITH", "ORDINALITY"}))
    u->flags |= flag::ORDINALITY;
  return u;
}

// Loops over comma joins, LATERAL VIEW and keyword joins, and stops at the first token that starts
// none of these.
void Parser::parse_joins(Node* select) {
  while (true) {
    if (match_op(",")) {
      // A comma join has no condition; the COMMA flag marks that spelling.
      Node* j = make(Kind::Join, {}, flag::COMMA);
      j->set(Slot::This, parse_source());
      select->append(Slot::Joins, j);
    } else if (d_.lateral_view && is_kw("LATERAL") && is_kw("VIEW", 1)) {
      select->append(Slot::Laterals, parse_lateral_view());
    } else if (peek().type == TokenType::Word &&
               (is_join_word(peek().text) || directed_join_at(0)) &&
               !(is_kw("LEFT") && is_op("(", 1)) && !(is_kw("RIGHT") && is_op("(", 1)) &&
               !set_operation_side_at(0)) {
      select->append(Slot::Joins, parse_join());
    } else {
      break;
    }
  }
}

// Gathers the words before JOIN as uppercase, space-separated text; for example, left outer join
// gives "LEFT OUTER". Then it reads the source, an optional MATCH_CONDITION, and either ON, USING
// or no condition.
Node* Parser::parse_join() {
  std::string words;
  while (peek().type == TokenType::Word && !is_kw("JOIN") &&
         (is_join_word(peek().text) || directed_join_at(0))) {
    if (!words.empty())
      words += ' ';
    words += to_ascii_upper(advance().text);
  }
  expect_kw("JOIN");
  Node* j = make(Kind::Join, words);
  j->set(Slot::This, parse_source());
  if (is_kw("MATCH_CONDITION") && is_op("(", 1)) {
    // Skips MATCH_CONDITION and its "(" together, then reads the condition up to ")".
    skip(2);
    j->set(Slot::Expression, parse_expression());
    expect_op(")");
  }
  if (match_kw("ON")) {
    j->set(Slot::On, parse_expression());
  } else if (match_kw("USING")) {
    expect_op("(");
    do {
      Node* name = parse_identifier();
      if (d_.qualified_using && is_op(".")) { // USING (t.col): the column of that side
        advance();
        Node* col = make(Kind::Column);
        col->set(Slot::Table, name);
        col->set(Slot::This, parse_identifier());
        name = col;
      }
      j->append(Slot::Using, name);
    } while (match_op(","));
    expect_op(")");
  }
  return j;
}

// DIRECTED JOIN: the join order is the written one. Only a join word right before JOIN, so that
// "directed" stays usable as a name.
bool Parser::directed_join_at(size_t k) const {
  return is_kw("DIRECTED", k) && is_kw("JOIN", k + 1);
}

// Reads LATERAL VIEW [OUTER] fn(...), then a table alias and an optional AS list of column names.
// The alias node is always set, even when its name is missing.
Node* Parser::parse_lateral_view() {
  expect_kw("LATERAL");
  expect_kw("VIEW");
  Node* lat = make(Kind::Lateral, {}, flag::VIEW);
  if (match_kw("OUTER"))
    lat->flags |= flag::OUTER;
  std::string name = parse_function_name();
  if (!is_op("("))
    fail_here("'('");
  lat->set(Slot::This, parse_function_call(name));
  Node* alias = make(Kind::TableAlias);
  // The table name is required unless AS follows straight away.
  if (!is_kw("AS")) {
    // A word that ends a clause (AT, WHERE...) is no table name here unless quoted.
    if (peek().type == TokenType::Word && is_alias_stop(peek()))
      fail_here("a table alias or AS");
    alias->set(Slot::This, parse_identifier());
  }
  // Column names follow AS without parentheses, as in AS a, b.
  if (match_kw("AS")) {
    do {
      alias->append(Slot::Columns, parse_identifier());
    } while (match_op(","));
  }
  lat->set(Slot::Alias, alias);
  return lat;
}

} // namespace vellumark::sql
