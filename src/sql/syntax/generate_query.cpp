// Generator: queries, clauses, sources and joins.
#include <algorithm>

#include "sql/syntax/generator_impl.hpp"

namespace vellumark::sql {

// Writes queries and their parts: SELECT, set operations, subqueries, WITH and CTEs, FROM sources,
// joins, laterals, tables, UNNEST, VALUES, the filter, grouping and ordering clauses, PIVOT and
// TABLESAMPLE. Each method writes its keywords with word() and recurses into slots through gen().
// source_suffixes and query_tail are shared by sources and queries, so versions, samples, aliases,
// AT indexes, pivots and ORDER, LIMIT, OFFSET and FETCH appear in one fixed order. Dialect flags
// in d_ set placements: a sample before or after the alias, TOP or a trailing LIMIT, and EXCLUDE
// after the select list. Empty lists and absent slots print nothing.
void Generator::alias_after(const Node* alias) {
  if (!alias)
    return;
  word(" AS ");
  if (alias->kind != Kind::TableAlias) {
    gen(alias);
    return;
  }
  gen(alias->get(Slot::This));
  auto cols = alias->list(Slot::Columns);
  if (!cols.empty()) {
    word("(");
    list(cols);
    word(")");
  }
}

void Generator::source_suffixes(const Node* n) {
  // The order is: a version without ALT, a sample where sample_before_alias is set, the alias, a
  // version with ALT, the AT index, a sample where that flag is not set, and then every pivot.
  const Node* version = n->get(Slot::Version);
  if (version && !version->has(flag::ALT)) {
    word(" ");
    gen(version);
  }
  const Node* sample = n->get(Slot::Sample);
  if (sample && d_.sample_before_alias) {
    word(" ");
    gen(sample);
  }
  alias_after(n->get(Slot::Alias));
  if (version && version->has(flag::ALT)) {
    word(" ");
    gen(version);
  }
  if (const Node* index = n->get(Slot::Offset)) {
    word(" AT ");
    gen(index);
  }
  if (sample && !d_.sample_before_alias) {
    word(" ");
    gen(sample);
  }
  for (const Node* p : n->list(Slot::Pivots)) {
    word(" ");
    gen(p);
  }
}

void Generator::query_tail(const Node* n) {
  for (Slot s : {Slot::Order, Slot::Limit, Slot::Offset, Slot::Fetch}) {
    if (const Node* c = n->get(s)) {
      word(" ");
      gen(c);
    }
  }
}

// SELECT *, t.* EXCLUDE (a, b): the names the stars leave out, once, after the whole list.
void Generator::select_exclude(const Node* n) {
  // The names are gathered from every star in the select list, including a star inside a Column
  // such as t.*. equal() drops duplicates and keeps the order of first appearance, so * EXCLUDE
  // (a), t.* EXCLUDE (a, b) gives EXCLUDE (a, b).
  std::vector<const Node*> names;
  for (const Node* item : n->list(Slot::Expressions)) {
    const Node* star = item->kind == Kind::Column ? item->get(Slot::This) : item;
    if (!star || star->kind != Kind::Star)
      continue;
    for (const Node* name : star->list(Slot::Except))
      if (std::none_of(names.begin(), names.end(),
                       [&](const Node* seen) { return equal(seen, name); }))
        names.push_back(name);
  }
  if (names.empty())
    return;
  word(" EXCLUDE (");
  for (size_t i = 0; i < names.size(); ++i) {
    if (i)
      word(", ");
    gen(names[i]);
  }
  word(")");
}

void Generator::select(const Node* n) {
  if (const Node* w = n->get(Slot::With)) {
    gen(w);
    word(" ");
  }
  word("SELECT");
  if (const Node* d = n->get(Slot::Distinct)) {
    word(" ");
    gen(d);
  }
  const Node* top = n->get(Slot::Top);
  // Where TOP is not supported it becomes a trailing LIMIT with the count only; if the query
  // already has a LIMIT, the TOP is not written at all.
  if (top && d_.supports_top) {
    word(" TOP ");
    gen(top->get(Slot::This));
    if (top->has(flag::PERCENT))
      word(" PERCENT");
  }
  if (!n->text.empty()) {
    word(" AS ");
    word(n->text);
  }
  if (!n->list(Slot::Expressions).empty()) {
    word(" ");
    list(n->list(Slot::Expressions));
  }
  // In these dialects the stars' exclusions are collected after the whole list.
  if (d_.exclude_after_items)
    select_exclude(n);
  if (const Node* f = n->get(Slot::From)) {
    word(" ");
    gen(f);
  }
  // No space comes before each join, because join() writes its own leading space or comma.
  for (const Node* j : n->list(Slot::Joins))
    gen(j);
  for (const Node* l : n->list(Slot::Laterals)) {
    word(" ");
    gen(l);
  }
  for (Slot s : {Slot::Connect, Slot::Where, Slot::Group, Slot::Having, Slot::Qualify}) {
    if (const Node* c = n->get(s)) {
      word(" ");
      gen(c);
    }
  }
  if (!n->list(Slot::Windows).empty()) {
    word(" WINDOW ");
    list(n->list(Slot::Windows));
  }
  // The sample's parent here is a Select, so table_sample writes it as USING SAMPLE.
  if (const Node* sample = n->get(Slot::Sample)) {
    word(" ");
    gen(sample);
  }
  query_tail(n);
  if (top && !d_.supports_top && !n->get(Slot::Limit)) {
    word(" LIMIT ");
    gen(top->get(Slot::This));
  }
}

void Generator::set_operation(const Node* n) {
  if (const Node* w = n->get(Slot::With)) {
    gen(w);
    word(" ");
  }
  // Walk the left spine so that thousands of branches need no recursion.
  std::vector<const Node*> spine{n};
  const Node* left = n->get(Slot::This);
  // An inner operation's ORDER BY / LIMIT is written after its right branch, where the parser
  // reads it back onto that operation.
  while (left && is_set_operation(left->kind) && !left->get(Slot::With)) {
    spine.push_back(left);
    left = left->get(Slot::This);
  }
  // The inner operations get no gen() call of their own, so their comments are written here,
  // before the leftmost operand.
  for (size_t i = 1; i < spine.size(); ++i)
    write_comments(spine[i]);
  if (left && is_set_operation(left->kind)) {
    word("(");
    gen(left);
    word(")");
  } else {
    gen(left);
  }
  // Walking the spine from its end writes the innermost operation first, so a, UNION b, EXCEPT c
  // comes out in reading order.
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    const Node* op = *it;
    if (!op->text.empty()) {
      word(" ");
      word(op->text);
    }
    word(op->kind == Kind::Union ? " UNION" : op->kind == Kind::Except ? " EXCEPT" : " INTERSECT");
    if (op->has(flag::ALL))
      word(" ALL");
    if (op->has(flag::DISTINCT))
      word(" DISTINCT");
    // With BY_NAME, the ALT flag writes [STRICT] CORRESPONDING [BY (cols)]; otherwise it writes BY
    // NAME [ON (cols)].
    if (op->has(flag::BY_NAME)) {
      if (op->has(flag::ALT))
        word(op->has(flag::STRICT) ? " STRICT CORRESPONDING" : " CORRESPONDING");
      else
        word(" BY NAME");
      if (!op->list(Slot::Using).empty()) {
        word(op->has(flag::ALT) ? " BY (" : " ON (");
        list(op->list(Slot::Using));
        word(")");
      }
    }
    word(" ");
    const Node* right = op->get(Slot::Expression);
    // Only the left side is flattened, so a set operation on the right keeps its parentheses,
    // which preserves a UNION (b UNION c).
    if (right && is_set_operation(right->kind)) {
      word("(");
      gen(right);
      word(")");
    } else {
      gen(right);
    }
    if (op != n)
      query_tail(op);
  }
  // The outermost operation's tail comes after every branch.
  query_tail(n);
}

void Generator::subquery(const Node* n) {
  word("(");
  gen(n->get(Slot::This));
  word(")");
  // The subquery's own ORDER BY and LIMIT follow its closing parenthesis and come before the alias
  // and the other source suffixes.
  query_tail(n);
  source_suffixes(n);
}

void Generator::with(const Node* n) {
  word(n->has(flag::RECURSIVE) ? "WITH RECURSIVE " : "WITH ");
  list(n->list(Slot::Expressions));
}

void Generator::cte(const Node* n) {
  const Node* alias = n->get(Slot::Alias);
  if (alias) {
    gen(alias);
  }
  if (!n->list(Slot::Using).empty()) {
    word(" USING KEY (");
    list(n->list(Slot::Using));
    word(")");
  }
  word(" AS ");
  // A text that is set is written as a word between AS and the parenthesis.
  if (!n->text.empty()) {
    word(n->text);
    word(" ");
  }
  word("(");
  gen(n->get(Slot::This));
  word(")");
}

void Generator::table_alias(const Node* n) {
  gen(n->get(Slot::This));
  auto cols = n->list(Slot::Columns);
  if (!cols.empty()) {
    word("(");
    list(cols);
    word(")");
  }
}

void Generator::from(const Node* n) {
  word("FROM ");
  gen(n->get(Slot::This));
}

void Generator::join(const Node* n) {
  // A COMMA join writes ", t"; any other join writes " [text ]JOIN t", where text holds the words
  // before JOIN.
  if (n->has(flag::COMMA)) {
    word(", ");
  } else {
    word(" ");
    if (!n->text.empty()) {
      word(n->text);
      word(" ");
    }
    word("JOIN ");
  }
  gen(n->get(Slot::This));
  // MATCH_CONDITION is written before ON and USING.
  if (const Node* match = n->get(Slot::Expression)) {
    word(" MATCH_CONDITION (");
    gen(match);
    word(")");
  }
  if (const Node* on = n->get(Slot::On)) {
    word(" ON ");
    gen(on);
  }
  if (!n->list(Slot::Using).empty()) {
    word(" USING (");
    list(n->list(Slot::Using));
    word(")");
  }
}

void Generator::lateral(const Node* n) {
  // LATERAL VIEW does not use alias_after: the table name follows with no AS, and the columns
  // follow AS with no parentheses, e.g. LATERAL VIEW f(x) t AS c.
  if (n->has(flag::VIEW)) {
    word(n->has(flag::OUTER) ? "LATERAL VIEW OUTER " : "LATERAL VIEW ");
    gen(n->get(Slot::This));
    if (const Node* a = n->get(Slot::Alias)) {
      if (const Node* t = a->get(Slot::This)) {
        word(" ");
        gen(t);
      }
      if (!a->list(Slot::Columns).empty()) {
        word(" AS ");
        list(a->list(Slot::Columns));
      }
    }
    return;
  }
  word("LATERAL ");
  gen(n->get(Slot::This));
  if (n->has(flag::ORDINALITY))
    word(" WITH ORDINALITY");
  alias_after(n->get(Slot::Alias));
}

void Generator::table(const Node* n) {
  bool first = true;
  // Only the parts present are written, with dot_before between them, so a table with no catalog
  // prints db.name.
  for (Slot s : {Slot::Catalog, Slot::Db, Slot::This}) {
    if (const Node* p = n->get(s)) {
      if (!first)
        dot_before(p);
      first = false;
      gen(p);
    }
  }
  // The descendants star is attached directly to the name, as t*.
  if (n->has(flag::DESCENDANTS))
    word("*");
  if (auto options = n->list(Slot::Args); !options.empty()) {
    word(" (");
    list(options);
    word(")");
  }
  source_suffixes(n);
}

void Generator::table_function(const Node* n) {
  // WRAPPED encloses the function in TABLE(...); WITH ORDINALITY and the source suffixes follow.
  if (n->has(flag::WRAPPED))
    word("TABLE(");
  gen(n->get(Slot::This));
  if (n->has(flag::WRAPPED))
    word(")");
  if (n->has(flag::ORDINALITY))
    word(" WITH ORDINALITY");
  source_suffixes(n);
}

void Generator::unnest(const Node* n) {
  // The UNPIVOT form writes its alias and then AT index; it takes none of UNNEST's parentheses or
  // offset words.
  if (n->has(flag::UNPIVOT)) {
    word("UNPIVOT ");
    list(n->list(Slot::Expressions));
    alias_after(n->get(Slot::Alias));
    if (const Node* at = n->get(Slot::Offset)) {
      word(" AT ");
      gen(at);
    }
    return;
  }
  word("UNNEST(");
  list(n->list(Slot::Expressions));
  word(")");
  if (n->has(flag::ORDINALITY))
    word(" WITH ORDINALITY");
  alias_after(n->get(Slot::Alias));
  // WITH OFFSET follows the alias, and AS name is added only when the Offset slot holds a name.
  if (n->has(flag::WITH_OFFSET)) {
    word(" WITH OFFSET");
    if (const Node* o = n->get(Slot::Offset)) {
      word(" AS ");
      gen(o);
    }
  }
}

void Generator::values(const Node* n) {
  word("VALUES ");
  list(n->list(Slot::Expressions));
  alias_after(n->get(Slot::Alias));
}

void Generator::where(const Node* n) {
  word("WHERE ");
  gen(n->get(Slot::This));
}

void Generator::having(const Node* n) {
  word("HAVING ");
  gen(n->get(Slot::This));
}

void Generator::qualify(const Node* n) {
  word("QUALIFY ");
  gen(n->get(Slot::This));
}

void Generator::group(const Node* n) {
  word("GROUP BY ");
  // ALL replaces the expression list entirely.
  if (n->has(flag::ALL))
    word("ALL");
  else
    list(n->list(Slot::Expressions));
}

void Generator::rollup(const Node* n) {
  word("ROLLUP (");
  list(n->list(Slot::Expressions));
  word(")");
}

void Generator::cube(const Node* n) {
  word("CUBE (");
  list(n->list(Slot::Expressions));
  word(")");
}

void Generator::grouping_sets(const Node* n) {
  word("GROUPING SETS (");
  list(n->list(Slot::Expressions));
  word(")");
}

void Generator::order(const Node* n) {
  // A text of CLUSTER uses CLUSTER BY with the same list; anything else uses ORDER BY.
  word(n->text == "CLUSTER" ? "CLUSTER BY " : "ORDER BY ");
  if (n->has(flag::ALL)) {
    word("ALL");
    if (n->has(flag::DESC))
      word(" DESC");
    if (n->has(flag::ASC))
      word(" ASC");
  } else {
    list(n->list(Slot::Expressions));
  }
}

void Generator::ordered(const Node* n) {
  gen(n->get(Slot::This));
  if (n->has(flag::DESC))
    word(" DESC");
  if (n->has(flag::ASC))
    word(" ASC");
  if (n->has(flag::NULLS_FIRST))
    word(" NULLS FIRST");
  if (n->has(flag::NULLS_LAST))
    word(" NULLS LAST");
}

void Generator::limit(const Node* n) {
  if (n->has(flag::ALL)) {
    word("LIMIT ALL");
  } else {
    word("LIMIT ");
    gen(n->get(Slot::This));
    if (n->has(flag::PERCENT))
      word(" PERCENT");
  }
}

void Generator::offset(const Node* n) {
  word("OFFSET ");
  gen(n->get(Slot::This));
  if (n->has(flag::ROWS))
    word(" ROWS");
}

void Generator::fetch(const Node* n) {
  word("FETCH ");
  // An empty text means FIRST, and the ALL flag means WITH TIES, e.g. FETCH NEXT 5 ROWS ONLY.
  word(n->text.empty() ? "FIRST" : n->text);
  if (const Node* c = n->get(Slot::This)) {
    word(" ");
    gen(c);
  }
  if (n->has(flag::PERCENT))
    word(" PERCENT");
  word(n->has(flag::ALL) ? " ROWS WITH TIES" : " ROWS ONLY");
}

void Generator::distinct(const Node* n) {
  word("DISTINCT");
  if (!n->list(Slot::On).empty()) {
    word(" ON (");
    list(n->list(Slot::On));
    word(")");
  }
}

void Generator::pivot(const Node* n) {
  word(n->has(flag::UNPIVOT) ? "UNPIVOT" : "PIVOT");
  if (n->has(flag::INCLUDE_NULLS))
    word(" INCLUDE NULLS");
  if (n->has(flag::EXCLUDE_NULLS))
    word(" EXCLUDE NULLS");
  word("(");
  list(n->list(Slot::Expressions));
  word(" FOR ");
  gen(n->get(Slot::Field));
  word(" IN ");
  // A query in the Query slot supplies the IN values; otherwise ALL writes ANY, with an optional
  // order, inside the parentheses.
  if (const Node* q = n->get(Slot::Query)) {
    gen(q);
  } else {
    word("(");
    if (n->has(flag::ALL)) {
      word("ANY");
      if (const Node* o = n->get(Slot::Order)) {
        word(" ");
        gen(o);
      }
    }
    list(n->list(Slot::Values));
    word(")");
  }
  // DEFAULT ON NULL sits inside the outer parenthesis, after the IN list.
  if (const Node* d = n->get(Slot::Default)) {
    word(" DEFAULT ON NULL (");
    gen(d);
    word(")");
  }
  word(")");
  alias_after(n->get(Slot::Alias));
}

void Generator::table_sample(const Node* n) {
  // A sample owned by a Select reads USING SAMPLE; ALT with d_.sample_keyword reads SAMPLE; every
  // other case reads TABLESAMPLE.
  bool using_sample = n->parent && n->parent->kind == Kind::Select;
  word(using_sample                             ? "USING SAMPLE "
       : n->has(flag::ALT) && d_.sample_keyword ? "SAMPLE "
                                                : "TABLESAMPLE ");
  auto size = [&]() {
    gen(n->get(Slot::This));
    // A unit writes " PERCENT" in dialects without USING SAMPLE and "%" in dialects with it, so
    // size 10 prints 10 PERCENT or 10%.
    if (n->has(flag::PERCENT) || (n->get(Slot::Unit) && !d_.using_sample))
      word(" PERCENT");
    else if (n->get(Slot::Unit))
      word("%");
    if (n->has(flag::ROWS))
      word(" ROWS");
  };
  const Node* seed = n->get(Slot::Expression);
  // A text that is set names the method, written as method (size).
  if (!n->text.empty()) {
    word(n->text);
    word(" (");
    size();
    word(")");
  } else if (const Node* total = n->get(Slot::High)) {
    word("(BUCKET ");
    gen(n->get(Slot::This));
    word(" OUT OF ");
    gen(total);
    word(")");
  } else if (d_.using_sample && (using_sample || n->get(Slot::Name))) {
    size();
    if (const Node* method = n->get(Slot::Name)) {
      word(" (");
      gen(method);
      if (seed) {
        word(", ");
        gen(seed);
      }
      word(")");
      return;
    }
  } else {
    word("(");
    size();
    word(")");
  }
  if (seed) {
    // The KEYWORD flag spells the seed clause SEED; otherwise it is REPEATABLE.
    word(n->has(flag::KEYWORD) ? " SEED (" : " REPEATABLE (");
    gen(seed);
    word(")");
  }
}

void Generator::version(const Node* n) {
  if (!n->text.empty()) {
    word(n->text);
    word(" ");
  }
  gen(n->get(Slot::This));
}

} // namespace vellumark::sql
