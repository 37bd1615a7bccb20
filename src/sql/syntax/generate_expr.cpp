// Generator: expressions, function calls, windows, casts and data types.
#include <algorithm>

#include "sql/syntax/generator_impl.hpp"

namespace vellumark::sql {
namespace {

std::string upper_copy(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return out;
}

} // namespace


// Left-deep chains (a AND b AND c ..., a || b || ...) are written without recursing down the
// left spine.
void Generator::binary_chain(const Node* n) {
  std::vector<const Node*> spine{n};
  const Node* left = n->get(Slot::This);
  while (left && is_binary(left->kind) && left->kind != Kind::Like && left->kind != Kind::ILike &&
         left->kind != Kind::SimilarTo && precedence(left) >= left_operand_min(spine.back())) {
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

// Names, atoms and predicates; the rest is split by area to keep each frame of the recursion
// small.
void Generator::expression(const Node* n) {
  switch (n->kind) {
  case Kind::Identifier:
    identifier(n);
    return;
  case Kind::Literal:
    literal(n);
    return;
  case Kind::Null:
    word("NULL");
    return;
  case Kind::Boolean:
    word(n->text);
    return;
  case Kind::Parameter:
  case Kind::Var:
    word(n->text);
    return;
  case Kind::Star: {
    word("*");
    if (const Node* pattern = n->get(Slot::Expression)) {
      word(" ILIKE ");
      gen(pattern);
    }
    if (!n->list(Slot::Except).empty()) {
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
    return;
  }
  case Kind::Column: {
    bool first = true;
    for (Slot s : {Slot::Catalog, Slot::Db, Slot::Table, Slot::This}) {
      if (const Node* p = n->get(s)) {
        if (!first)
          dot_before(p);
        first = false;
        gen(p);
      }
    }
    return;
  }
  case Kind::Alias:
    gen(n->get(Slot::This));
    if (n->get(Slot::Alias)) {
      word(" AS ");
      gen(n->get(Slot::Alias));
    }
    return;
  case Kind::Like:
  case Kind::ILike:
  case Kind::SimilarTo: {
    operand(n->get(Slot::This), left_operand_min(n));
    word(n->has(flag::NEGATED) ? " NOT " : " ");
    word(spelling(n));
    word(" ");
    operand(n->get(Slot::Expression), right_operand_min(n));
    if (const Node* e = n->get(Slot::Escape)) {
      word(" ESCAPE ");
      gen(e);
    }
    return;
  }
  case Kind::AtTimeZone:
    operand(n->get(Slot::This), left_operand_min(n));
    word(" ");
    word(spelling(n));
    word(" ");
    operand(n->get(Slot::Zone), right_operand_min(n));
    return;
  case Kind::Not:
    word(spelling(n));
    word(" ");
    operand(n->get(Slot::This), right_operand_min(n));
    return;
  case Kind::Neg: {
    word(spelling(n));
    // - -x must not turn into the comment --x
    size_t at = out_.size();
    operand(n->get(Slot::This), right_operand_min(n));
    if (out_.size() > at && out_[at] == '-') out_.insert(at, " ");
    return;
  }
  case Kind::Plus: {
    const Node* x = n->get(Slot::This);
    word(spelling(n));
    if (x && x->kind == Kind::Plus)
      word(" "); // + +x, never ++x
    operand(x, right_operand_min(n));
    return;
  }
  case Kind::BitNot:
    word(spelling(n));
    if (n->get(Slot::This) && n->get(Slot::This)->kind == Kind::Star)
      word(" "); // ~ *, never the operator ~*
    operand(n->get(Slot::This), right_operand_min(n));
    return;
  case Kind::Paren:
    word("(");
    gen(n->get(Slot::This));
    word(")");
    return;
  case Kind::Exists:
    word("EXISTS ");
    gen(n->get(Slot::This));
    return;
  case Kind::In:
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
    return;
  case Kind::Between:
    operand(n->get(Slot::This), left_operand_min(n));
    word(n->has(flag::NEGATED) ? " NOT BETWEEN " : " BETWEEN ");
    if (!n->text.empty()) {
      word(n->text);
      word(" ");
    }
    operand(n->get(Slot::Low), right_operand_min(n));
    word(" AND ");
    operand(n->get(Slot::High), right_operand_min(n));
    return;
  case Kind::Any: {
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
    return;
  }
  default:
    forms(n);
    return;
  }
}

// CASE, casts, functions, windows and other keyword forms.
void Generator::forms(const Node* n) {
  switch (n->kind) {
  case Kind::Case:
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
    return;
  case Kind::When:
    word("WHEN ");
    gen(n->get(Slot::This));
    word(" THEN ");
    gen(n->get(Slot::Expression));
    return;
  case Kind::Cast:
    cast(n);
    return;
  case Kind::DataType:
    data_type(n);
    return;
  case Kind::ColumnDef:
    gen(n->get(Slot::This));
    word(n->has(flag::ALT) ? ": " : " ");
    gen(n->get(Slot::To));
    return;
  case Kind::Function:
    function(n);
    return;
  case Kind::Extract:
    word("EXTRACT(");
    gen(n->get(Slot::This));
    word(" FROM ");
    gen(n->get(Slot::Expression));
    word(")");
    return;
  case Kind::Trim:
    word("TRIM(");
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
    return;
  case Kind::Filter:
    gen(n->get(Slot::This));
    word(" FILTER(WHERE ");
    gen(n->get(Slot::Expression));
    word(")");
    return;
  case Kind::WithinGroup:
    gen(n->get(Slot::This));
    word(" WITHIN GROUP (");
    gen(n->get(Slot::Order));
    word(")");
    return;
  case Kind::Window:
    window(n);
    return;
  case Kind::WindowSpec:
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
    return;
  case Kind::FrameBound:
    if (const Node* x = n->get(Slot::This)) {
      gen(x);
      word(" ");
    }
    word(n->text);
    return;
  case Kind::Interval:
    word("INTERVAL ");
    gen(n->get(Slot::This));
    if (const Node* u = n->get(Slot::Unit)) {
      word(" ");
      gen(u);
    }
    return;
  default:
    access(n);
    return;
  }
}

// Collection literals, element and field access, lambdas, operator chains.
void Generator::access(const Node* n) {
  switch (n->kind) {
  case Kind::Array: {
    bool keyword =
        n->has(flag::KEYWORD) || d_.dialect == Dialect::Postgres || d_.dialect == Dialect::Redshift;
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
    return;
  }
  case Kind::Struct:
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
    return;
  case Kind::Map:
    word("MAP {");
    list(n->list(Slot::Expressions));
    word("}");
    return;
  case Kind::KeyValue:
    gen(n->get(Slot::This));
    word(": ");
    gen(n->get(Slot::Expression));
    return;
  case Kind::Bracket:
    operand(n->get(Slot::This), level::ACCESS);
    word("[");
    list(n->list(Slot::Expressions));
    word("]");
    return;
  case Kind::Slice: {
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
    if (out_.size() > at && out_[at] == ':') out_.insert(at, " ");
    return;
  }
  case Kind::Dot: {
    const Node* base = n->get(Slot::This);
    operand(base, level::ACCESS);
    // 1 .e5 must not run together into the number 1.e5
    if (base && base->kind == Kind::Literal && !base->has(flag::STRING))
      word(" ");
    dot_before(n->get(Slot::Expression));
    gen(n->get(Slot::Expression));
    return;
  }
  case Kind::JsonPath:
    operand(n->get(Slot::This), level::ACCESS);
    word(":");
    word(n->text);
    return;
  case Kind::Lambda: {
    auto params = n->list(Slot::Expressions);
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
    return;
  }
  case Kind::Kwarg:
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
    return;
  case Kind::Tuple:
    word("(");
    list(n->list(Slot::Expressions));
    word(")");
    return;
  default:
    if (is_binary(n->kind)) {
      binary_chain(n);
      return;
    }
    // Clause nodes printed on their own.
    word(kind_name(n->kind));
    return;
  }
}

void Generator::function(const Node* n) {
  word(n->text);
  if (n->has(flag::NO_PARENS))
    return;
  word("(");
  auto args = n->list(Slot::Args);
  if (n->has(flag::SPECIAL_ARGS) && args.size() >= 2) {
    // POSITION(a IN b), SUBSTRING(x FROM a [FOR b])
    bool position = args.size() == 2 && (n->text == "POSITION" || n->text == "position" ||
                                         upper_copy(n->text) == "POSITION");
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
  if (const Node* name = n->get(Slot::Name)) {
    gen(name);
    word(" AS (");
  } else {
    gen(n->get(Slot::This));
    word(" OVER ");
    bool bare = n->get(Slot::Alias) && n->list(Slot::Partition).empty() && !n->get(Slot::Order) &&
                !n->get(Slot::Spec);
    if (bare) {
      gen(n->get(Slot::Alias));
      return;
    }
    word("(");
  }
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
  if (n->has(flag::ARRAY_SUFFIX)) {
    auto inner = n->list(Slot::Expressions);
    if (!inner.empty())
      gen(inner[0]);
    word("[]");
    return;
  }
  word(n->text);
  auto params = n->list(Slot::Expressions);
  if (n->has(flag::ANGLE)) {
    word("<");
    list(params);
    word(">");
  } else if (!params.empty()) {
    word("(");
    list(params);
    word(")");
  }
}

void Generator::cast(const Node* n) {
  const Node* x = n->get(Slot::This);
  const Node* to = n->get(Slot::To);
  if (n->has(flag::TYPED) && x && x->kind == Kind::Literal) {
    gen(to);
    word(" ");
    gen(x);
    return;
  }
  if (n->has(flag::DCOLON) && d_.double_colon_cast && d_.dialect != Dialect::Neutral) {
    operand(x, level::ACCESS);
    word("::");
    gen(to);
    return;
  }
  std::string name = n->text.empty() ? "CAST" : n->text;
  if ((name == "TRY_CAST" || name == "SAFE_CAST") && d_.dialect == Dialect::BigQuery)
    name = "SAFE_CAST";
  else if (name == "SAFE_CAST")
    name = "TRY_CAST";
  word(name);
  word("(");
  gen(x);
  word(" AS ");
  gen(to);
  if (const Node* format = n->get(Slot::Format)) {
    word(" FORMAT ");
    gen(format);
  }
  word(")");
}

} // namespace vellumark::sql
