// Generator: operators, predicates, names in expressions, collection literals and access.
#include <cctype>

#include "sql/syntax/generator_impl.hpp"

namespace vellumark::sql {

namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the text ends in a number token: its last run of word characters starts with a digit
// and is no positional column ($1).
bool ends_with_number(const std::string& out) {
  size_t i = out.size();
  while (i > 0 && (std::isalnum(static_cast<unsigned char>(out[i - 1])) || out[i - 1] == '_'))
    --i;
  return i < out.size() && is_ascii_digit(out[i]) && !(i > 0 && out[i - 1] == '$');
}

// Whether the text ends in a $ name ($1, $x), a parameter's token where dialects read one:
// digits after a dot straight after it would read as a number.
bool ends_with_dollar_name(const std::string& out) {
  auto word_char = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80; // names may hold non-ASCII letters
  };
  size_t i = out.size();
  while (i > 0 && word_char(out[i - 1]))
    --i;
  return i < out.size() && i > 0 && out[i - 1] == '$' && !(i > 1 && word_char(out[i - 2]));
}

bool digit_led_name(const Node* n) {
  return n && n->kind == Kind::Identifier && !n->has(flag::QUOTED) && !n->text.empty() &&
         is_ascii_digit(n->text[0]);
}

} // namespace

// Left-deep chains (a AND b AND c ..., a || b || ...) are written without recursing down the
// left spine.
void Generator::binary_chain(const Node* n) {
  std::vector<const Node*> spine{n};
  const Node* left = n->get(Slot::This);
  while (left && written_as_chain(left->kind) &&
         precedence(left) >= left_operand_min(spine.back())) {
    spine.push_back(left);
    left = left->get(Slot::This);
  }
  // Each inner operation's text starts where the chain starts: so do its comments.
  for (size_t i = 1; i < spine.size(); ++i)
    write_comments(spine[i]);
  operand(left, left_operand_min(spine.back()));
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    const Node* b = *it;
    out_ += ' ';
    out_ += spelling(b);
    out_ += ' ';
    operand(b->get(Slot::Expression), right_operand_min(b));
  }
}

void Generator::null_literal(const Node*) {
  word("NULL");
}

// TRUE, FALSE, parameters and bare words are written as they were read.
void Generator::verbatim(const Node* n) {
  word(n->text);
}

void Generator::star(const Node* n) {
  word("*");
  if (const Node* pattern = n->get(Slot::Expression)) {
    word(" ILIKE ");
    gen(pattern);
  }
  // Where EXCLUDE follows the whole select list, the select writes it
  if (!n->list(Slot::Except).empty() && !d_.exclude_after_items) {
    word(d_.exclude_keyword ? " EXCLUDE (" : " EXCEPT (");
    list(n->list(Slot::Except));
    word(")");
  }
  if (!n->list(Slot::Replace).empty()) {
    word(" REPLACE (");
    list(n->list(Slot::Replace));
    word(")");
  }
  if (!n->list(Slot::Rename).empty()) {
    word(" RENAME (");
    list(n->list(Slot::Rename));
    word(")");
  }
}

void Generator::column(const Node* n) {
  bool first = true;
  for (Slot s : {Slot::Catalog, Slot::Db, Slot::Table, Slot::This}) {
    if (const Node* p = n->get(s)) {
      if (!first) {
        bool apart = digit_led_name(p) && ends_with_dollar_name(out_);
        dot_before(p);
        if (apart)
          word(" ");
      }
      first = false;
      gen(p);
    }
  }
}

void Generator::alias(const Node* n) {
  gen(n->get(Slot::This));
  if (n->get(Slot::Alias)) {
    word(" AS ");
    gen(n->get(Slot::Alias));
  }
}

void Generator::like(const Node* n) {
  operand(n->get(Slot::This), left_operand_min(n));
  word(n->has(flag::NEGATED) ? " NOT " : " ");
  word(spelling(n));
  word(" ");
  operand(n->get(Slot::Expression), right_operand_min(n));
  if (const Node* e = n->get(Slot::Escape)) {
    word(" ESCAPE ");
    gen(e);
  }
}

void Generator::at_time_zone(const Node* n) {
  operand(n->get(Slot::This), left_operand_min(n));
  word(" ");
  word(spelling(n));
  word(" ");
  operand(n->get(Slot::Zone), right_operand_min(n));
}

void Generator::not_(const Node* n) {
  word(spelling(n));
  word(" ");
  operand(n->get(Slot::This), right_operand_min(n));
}

void Generator::neg(const Node* n) {
  word(spelling(n));
  // - -x must not turn into the comment --x
  size_t at = out_.size();
  operand(n->get(Slot::This), right_operand_min(n));
  if (out_.size() > at && out_[at] == '-')
    out_.insert(at, " ");
}

void Generator::unary_plus(const Node* n) {
  const Node* x = n->get(Slot::This);
  word(spelling(n));
  if (x && x->kind == Kind::Plus)
    word(" "); // + +x, never ++x
  operand(x, right_operand_min(n));
}

void Generator::bit_not(const Node* n) {
  word(spelling(n));
  if (n->get(Slot::This) && n->get(Slot::This)->kind == Kind::Star)
    word(" "); // ~ *, never the operator ~*
  operand(n->get(Slot::This), right_operand_min(n));
}

void Generator::paren(const Node* n) {
  word("(");
  gen(n->get(Slot::This));
  word(")");
}

void Generator::exists(const Node* n) {
  word("EXISTS ");
  gen(n->get(Slot::This));
}

void Generator::in(const Node* n) {
  operand(n->get(Slot::This), left_operand_min(n));
  word(n->has(flag::NEGATED) ? " NOT IN " : " IN ");
  if (const Node* q = n->get(Slot::Query)) {
    gen(q);
  } else if (const Node* u = n->get(Slot::Field)) {
    gen(u);
  } else {
    word("(");
    list(n->list(Slot::Expressions));
    word(")");
  }
}

void Generator::between(const Node* n) {
  operand(n->get(Slot::This), left_operand_min(n));
  word(n->has(flag::NEGATED) ? " NOT BETWEEN " : " BETWEEN ");
  if (!n->text.empty()) {
    word(n->text);
    word(" ");
  }
  operand(n->get(Slot::Low), right_operand_min(n));
  word(" AND ");
  operand(n->get(Slot::High), right_operand_min(n));
}

void Generator::any(const Node* n) {
  word(n->text.empty() ? "ANY" : n->text);
  word(" ");
  const Node* x = n->get(Slot::This);
  bool like = n->parent && (n->parent->kind == Kind::Like || n->parent->kind == Kind::ILike ||
                            n->parent->kind == Kind::SimilarTo);
  if (x && (x->kind == Kind::Subquery || (x->kind == Kind::Tuple && like))) {
    gen(x);
  } else {
    word("(");
    gen(x);
    word(")");
  }
}

void Generator::array(const Node* n) {
  bool keyword = n->has(flag::KEYWORD) || !d_.bracket_arrays;
  if (keyword)
    word("ARRAY");
  if (const Node* t = n->get(Slot::To)) {
    // ARRAY<T>[...]: the element type only
    word("<");
    list(t->list(Slot::Expressions));
    word(">");
  }
  if (n->has(flag::BRACKET) || !n->has(flag::KEYWORD)) {
    word("[");
    list(n->list(Slot::Expressions));
    word("]");
  } else {
    list(n->list(Slot::Expressions));
  }
}

void Generator::struct_(const Node* n) {
  if (n->has(flag::BRACKET)) {
    word("{");
    list(n->list(Slot::Expressions));
    word("}");
    return;
  }
  word("STRUCT");
  if (const Node* t = n->get(Slot::To)) {
    word("<");
    list(t->list(Slot::Expressions));
    word(">");
  }
  word("(");
  list(n->list(Slot::Expressions));
  word(")");
}

void Generator::map(const Node* n) {
  word("MAP {");
  list(n->list(Slot::Expressions));
  word("}");
}

void Generator::key_value(const Node* n) {
  gen(n->get(Slot::This));
  word(": ");
  gen(n->get(Slot::Expression));
}

void Generator::bracket(const Node* n) {
  operand(n->get(Slot::This), level::ACCESS);
  word("[");
  list(n->list(Slot::Expressions));
  word("]");
}

void Generator::slice(const Node* n) {
  // A bind parameter first, a[:p:], would read back as a slice that ends at column p.
  size_t low_at = out_.size();
  gen(n->get(Slot::Low));
  if (out_.size() > low_at && out_[low_at] == ':') {
    out_.insert(low_at, "(");
    word(")");
  }
  word(":");
  // a[x: :p] must not run together into the cast operator ::
  size_t at = out_.size();
  gen(n->get(Slot::High));
  if (out_.size() > at && out_[at] == ':')
    out_.insert(at, " ");
  if (const Node* step = n->get(Slot::Expression)) {
    word(out_.back() == ':' ? " :" : ":"); // l[: :2], not the cast operator
    at = out_.size();
    gen(step);
    if (out_.size() > at && out_[at] == ':')
      out_.insert(at, " ");
  }
}

void Generator::dot(const Node* n) {
  const Node* base = n->get(Slot::This);
  operand(base, level::ACCESS);
  // t.* and (x).* end in a star, not a name.
  const bool after_star = !out_.empty() && out_.back() == '*';
  // After a number (1, 1., 3S, INTERVAL 1) the dot stands apart, or the number would take it in
  // (1.e5, 1.`x`, 1..x) or read the digits after it (3S.1B as 3S and .1B).
  const Node* field = n->get(Slot::Expression);
  // Digits straight after a dot make a name only after a name: $4.4a reads as $4 and .4a.
  bool after_name = !after_star && !ends_with_dollar_name(out_) &&
                    (!base || base->kind == Kind::Column || base->kind == Kind::Identifier ||
                     base->kind == Kind::Dot);
  bool number_literal = base && base->kind == Kind::Literal && !base->has(flag::STRING);
  if (number_literal || (!after_name && ends_with_number(out_)))
    word(" ");
  dot_before(field);
  if (!after_name && digit_led_name(field))
    word(" ");
  gen(field);
}

void Generator::json_path(const Node* n) {
  operand(n->get(Slot::This), level::ACCESS);
  word(":");
  word(n->text);
}

void Generator::lambda(const Node* n) {
  auto params = n->list(Slot::Expressions);
  if (n->has(flag::KEYWORD)) {
    word("LAMBDA ");
    list(params);
    word(" : ");
    gen(n->get(Slot::This));
    return;
  }
  if (params.size() == 1) {
    gen(params[0]);
  } else {
    word("(");
    list(params);
    word(")");
  }
  word(" ");
  word(spelling(n));
  word(" ");
  gen(n->get(Slot::This));
}

void Generator::kwarg(const Node* n) {
  if (const Node* name = n->get(Slot::This);
      name && name->kind == Kind::Identifier && !name->has(flag::QUOTED)) {
    word(name->text);
  } else {
    gen(name);
  }
  word(" ");
  word(spelling(n));
  word(" ");
  gen(n->get(Slot::Expression));
}

void Generator::tuple(const Node* n) {
  word("(");
  list(n->list(Slot::Expressions));
  word(")");
}

} // namespace vellumark::sql
