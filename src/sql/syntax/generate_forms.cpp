// Generator: CASE, casts and data types, function calls, windows and other keyword forms.
#include "foundation/ascii.hpp"
#include "sql/syntax/generator_impl.hpp"
#include "sql/syntax/numeric_suffix.hpp"

namespace vellumark::sql {

// Writes SQL text for keyword-shaped expression nodes: CASE and WHEN, table column definitions,
// EXTRACT, TRIM, FILTER, WITHIN GROUP, window frames and windows, INTERVAL, function calls, data
// types and casts. Each method writes fixed keywords with word() and passes the child nodes in
// named slots back to gen(), so nested expressions recurse through the generator's dispatch. Flags
// on a node choose among spellings, and the dialect spec d_ chooses forms such as :: casts,
// numeric suffixes or the word written for TRY_CAST. A slot left empty is skipped, so an optional
// clause appears only when the node holds it.
void Generator::case_(const Node* n) {
  word("CASE");
  if (const Node* x = n->get(Slot::This)) {
    word(" ");
    gen(x);
  }
  for (const Node* w : n->list(Slot::Ifs)) {
    word(" ");
    gen(w);
  }
  if (const Node* e = n->get(Slot::Default)) {
    word(" ELSE ");
    gen(e);
  }
  word(" END");
}

void Generator::when(const Node* n) {
  word("WHEN ");
  gen(n->get(Slot::This));
  word(" THEN ");
  gen(n->get(Slot::Expression));
}

void Generator::column_def(const Node* n) {
  gen(n->get(Slot::This));
  // An ordinality column has no type, path or default, so only the name and FOR ORDINALITY are
  // written.
  if (n->has(flag::ORDINALITY)) {
    word(" FOR ORDINALITY");
    return;
  }
  // The ALT flag writes the type after a colon, as in name: type, instead of after a space.
  word(n->has(flag::ALT) ? ": " : " ");
  gen(n->get(Slot::To));
  if (const Node* path = n->get(Slot::Expression)) {
    word(" PATH ");
    gen(path);
  }
  if (const Node* otherwise = n->get(Slot::Default)) {
    word(" DEFAULT ");
    gen(otherwise);
  }
  if (n->has(flag::NEGATED))
    word(" NOT NULL");
}

void Generator::extract(const Node* n) {
  word("EXTRACT(");
  gen(n->get(Slot::This));
  word(" FROM ");
  gen(n->get(Slot::Expression));
  word(")");
}

void Generator::trim(const Node* n) {
  word("TRIM(");
  // When text is set it is written as a word before the characters, so text LEADING, characters
  // 'x' and This s give TRIM(LEADING 'x' FROM s); with neither set the call reads TRIM(FROM s).
  if (!n->text.empty()) {
    word(n->text);
    word(" ");
  }
  if (const Node* chars = n->get(Slot::Expression)) {
    gen(chars);
    word(" ");
  }
  word("FROM ");
  gen(n->get(Slot::This));
  word(")");
}

void Generator::filter(const Node* n) {
  gen(n->get(Slot::This));
  word(" FILTER(WHERE ");
  gen(n->get(Slot::Expression));
  word(")");
}

void Generator::within_group(const Node* n) {
  gen(n->get(Slot::This));
  word(" WITHIN GROUP (");
  gen(n->get(Slot::Order));
  word(")");
}

void Generator::window_spec(const Node* n) {
  // The text holds the frame's unit word; an End bound selects the BETWEEN form, e.g. ROWS BETWEEN
  // UNBOUNDED PRECEDING AND CURRENT ROW, while a lone Start gives ROWS UNBOUNDED PRECEDING.
  word(n->text);
  if (n->get(Slot::End)) {
    word(" BETWEEN ");
    gen(n->get(Slot::Start));
    word(" AND ");
    gen(n->get(Slot::End));
  } else {
    word(" ");
    gen(n->get(Slot::Start));
  }
  if (const Node* excluded = n->get(Slot::Except)) {
    word(" EXCLUDE ");
    gen(excluded);
  }
}

void Generator::frame_bound(const Node* n) {
  // An offset expression, when present, stands before the bound's word, as in 3 PRECEDING.
  if (const Node* x = n->get(Slot::This)) {
    gen(x);
    word(" ");
  }
  word(n->text);
}

void Generator::interval(const Node* n) {
  word("INTERVAL ");
  // The amount is read as one operand, -operand, or, where the dialect takes them before a
  // unit, an additive expression; before a unit any other amount (a rewrite's +x or x + 1)
  // keeps parentheses.
  const Node* amount = n->get(Slot::This);
  const Node* u = n->get(Slot::Unit);
  // A missing amount counts as bare, so no parentheses are written around it. For example, amount
  // x + 1 with unit DAY prints INTERVAL x + 1 DAY only when d_.interval_expressions is set;
  // otherwise it prints INTERVAL (x + 1) DAY. A parameter amount never takes the additive
  // exception.
  bool bare = !amount || prints_as_interval_amount(amount) ||
              (d_.interval_expressions && u && amount->kind != Kind::Parameter &&
               precedence(amount) >= level::ADDITIVE);
  if (!bare)
    word("(");
  gen(amount);
  if (!bare)
    word(")");
  if (u) {
    word(" ");
    gen(u);
  }
}

void Generator::function(const Node* n) {
  word(n->text);
  // With NO_PARENS only the name is written, and every argument, ORDER BY, LIMIT and NULLS flag is
  // left out.
  if (n->has(flag::NO_PARENS))
    return;
  word("(");
  auto args = n->list(Slot::Args);
  // XMLTABLE needs at least two arguments: the first is the row expression, the second follows
  // PASSING, and every later one is a column written after COLUMNS.
  if (n->has(flag::SPECIAL_ARGS) && foundation::equals_ascii_upper(n->text, "XMLTABLE") &&
      args.size() >= 2) {
    gen(args[0]);
    word(" PASSING ");
    gen(args[1]);
    word(" COLUMNS ");
    list(args.subspan(2));
  } else if (n->has(flag::SPECIAL_ARGS) && n->has(flag::LENGTH_FIRST)) {
    gen(args[0]);
    word(" FOR ");
    gen(args[1]);
    if (args.size() > 2) {
      word(" FROM ");
      gen(args[2]);
    }
  } else if (n->has(flag::SPECIAL_ARGS) && args.size() >= 2) {
    // POSITION(a IN b), SUBSTRING(x FROM a [FOR b])
    bool position = args.size() == 2 && (n->text == "POSITION" || n->text == "position" ||
                                         foundation::equals_ascii_upper(n->text, "POSITION"));
    // Only a call with exactly two arguments and a name matching POSITION in any case uses IN,
    // e.g. POSITION('a' IN s); otherwise SUBSTRING(s FROM 2 FOR 3).
    gen(args[0]);
    word(position ? " IN " : " FROM ");
    gen(args[1]);
    if (!position && args.size() > 2) {
      word(" FOR ");
      gen(args[2]);
    }
  } else {
    if (n->has(flag::DISTINCT))
      word("DISTINCT ");
    list(args);
  }
  // NULLS_INSIDE puts IGNORE or RESPECT NULLS before any ORDER BY and LIMIT inside the
  // parentheses, e.g. ARRAY_AGG(x IGNORE NULLS ORDER BY y LIMIT 2); otherwise the flags follow the
  // closing parenthesis, as in FIRST_VALUE(x) IGNORE NULLS.
  if (n->has(flag::NULLS_INSIDE)) {
    if (n->has(flag::IGNORE_NULLS))
      word(" IGNORE NULLS");
    if (n->has(flag::RESPECT_NULLS))
      word(" RESPECT NULLS");
  }
  if (const Node* o = n->get(Slot::Order)) {
    word(" ");
    gen(o);
  }
  if (const Node* l = n->get(Slot::Limit)) {
    word(" ");
    gen(l);
  }
  word(")");
  if (!n->has(flag::NULLS_INSIDE)) {
    if (n->has(flag::IGNORE_NULLS))
      word(" IGNORE NULLS");
    if (n->has(flag::RESPECT_NULLS))
      word(" RESPECT NULLS");
  }
}

void Generator::window(const Node* n) {
  // A Name slot marks a definition in a WINDOW clause, written as name AS (...); otherwise the
  // windowed expression is followed by OVER.
  if (const Node* name = n->get(Slot::Name)) {
    gen(name);
    word(" AS (");
  } else {
    gen(n->get(Slot::This));
    word(" OVER ");
    // A window that only refers to another by name prints without parentheses, as OVER w.
    bool bare = n->get(Slot::Alias) && n->list(Slot::Partition).empty() && !n->get(Slot::Order) &&
                !n->get(Slot::Spec);
    if (bare) {
      gen(n->get(Slot::Alias));
      return;
    }
    word("(");
  }
  // sep writes a space before every part except the first, so the text starts right after the
  // parenthesis, e.g. OVER (w ORDER BY y).
  bool space = false;
  auto sep = [&] {
    if (space)
      word(" ");
    space = true;
  };
  if (const Node* a = n->get(Slot::Alias)) {
    sep();
    gen(a);
  }
  if (!n->list(Slot::Partition).empty()) {
    sep();
    word("PARTITION BY ");
    list(n->list(Slot::Partition));
  }
  if (const Node* o = n->get(Slot::Order)) {
    sep();
    gen(o);
  }
  if (const Node* s = n->get(Slot::Spec)) {
    sep();
    gen(s);
  }
  word(")");
}

void Generator::data_type(const Node* n) {
  // An array type writes its element type followed by [], e.g. INT[]; any other parameters are
  // ignored.
  if (n->has(flag::ARRAY_SUFFIX)) {
    auto inner = n->list(Slot::Expressions);
    if (!inner.empty())
      gen(inner[0]);
    word("[]");
    return;
  }
  auto params = n->list(Slot::Expressions);
  // TIMESTAMP(3) WITH TIME ZONE: the precision stands before the zone words
  std::string_view name = n->text;
  std::string_view zone;
  // With name TIMESTAMP WITH TIME ZONE and parameter 3, name becomes TIMESTAMP and zone becomes "
  // WITH TIME ZONE", giving TIMESTAMP(3) WITH TIME ZONE. Without parameters the name is left
  // whole.
  if (size_t at = name.find(" WITH");
      at != std::string_view::npos && !params.empty() && name.ends_with(" TIME ZONE")) {
    zone = name.substr(at);
    name = name.substr(0, at);
  }
  word(name);
  // ANGLE writes the angle brackets even when the list is empty, e.g. ARRAY<INT>.
  if (n->has(flag::ANGLE)) {
    word("<");
    list(params);
    word(">");
  } else if (!params.empty()) {
    word("(");
    list(params);
    word(")");
  }
  word(zone);
}

void Generator::cast(const Node* n) {
  const Node* x = n->get(Slot::This);
  const Node* to = n->get(Slot::To);
  // A TYPED cast of a literal writes the type before the literal, as DATE 'x', and leaves out the
  // CAST keyword.
  if (n->has(flag::TYPED) && x && x->kind == Kind::Literal) {
    gen(to);
    word(" ");
    gen(x);
    return;
  }
  // This branch applies only when the dialect reads numeric suffixes and type_suffix returns a
  // suffix for the target type; the literal is then written with that suffix attached.
  if (n->has(flag::ALT) && d_.numeric_suffixes && x && x->kind == Kind::Literal && to &&
      !type_suffix(to->text).empty()) {
    gen(x);
    word(type_suffix(to->text));
    return;
  }
  if (n->has(flag::DCOLON) && d_.double_colon_cast && d_.keeps_double_colon_cast) {
    // The operand goes through operand() at level ACCESS instead of gen(), so its precedence is
    // measured against the tight binding of ::.
    operand(x, level::ACCESS);
    word("::");
    gen(to);
    return;
  }
  // An empty name means plain CAST; TRY_CAST and SAFE_CAST are both written as the dialect's own
  // try_cast word.
  std::string_view name = n->text;
  if (name.empty())
    name = "CAST";
  if (name == "TRY_CAST" || name == "SAFE_CAST")
    name = d_.try_cast;
  word(name);
  word("(");
  gen(x);
  word(" AS ");
  gen(to);
  if (const Node* format = n->get(Slot::Format)) {
    word(" FORMAT ");
    gen(format);
  }
  // If both RENAME_FIELDS and ADD_FIELDS are set, only RENAME FIELDS is written.
  if (n->has(flag::RENAME_FIELDS))
    word(" RENAME FIELDS");
  else if (n->has(flag::ADD_FIELDS))
    word(" ADD FIELDS");
  word(")");
}

} // namespace vellumark::sql
