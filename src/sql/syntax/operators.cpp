/*
 * Holds the one operator table and a per-kind index derived from it. From these it answers the
 * parser's and generator's questions about a node: how tightly it binds, what its operands need to
 * stand bare, and how it is spelled. The index is built on first use and points into the table, so
 * row order decides a kind's printed spelling and its precedence.
 */
#include "sql/syntax/operators.hpp"

#include <array>
#include <vector>

namespace vellumark::sql {
namespace {

// Short names that keep each row of the table on one line.
constexpr Assoc L = Assoc::Left;
constexpr Assoc R = Assoc::Right;
constexpr Syntax INFIX = Syntax::Infix;
constexpr Syntax KEYWORD = Syntax::KeywordInfix;
constexpr Syntax PREFIX = Syntax::Prefix;
constexpr Syntax FORM = Syntax::Form;
constexpr bool TEXT = true;

// Row order matters: for a kind with several rows the index keeps the last row's precedence and
// associativity, and spelling() prints the first unflagged row, so Neq without flags prints <> and
// with ALT prints !=.
constexpr OperatorInfo OPERATORS[] = {
    {Kind::Or, "OR", level::OR, L, INFIX},
    {Kind::And, "AND", level::AND, L, INFIX},
    {Kind::Eq, "=", level::COMPARISON, L, INFIX},
    {Kind::Neq, "<>", level::COMPARISON, L, INFIX},
    {Kind::Neq, "!=", level::COMPARISON, L, INFIX, flag::ALT},
    {Kind::Lt, "<", level::COMPARISON, L, INFIX},
    {Kind::Lte, "<=", level::COMPARISON, L, INFIX},
    {Kind::Gt, ">", level::COMPARISON, L, INFIX},
    {Kind::Gte, ">=", level::COMPARISON, L, INFIX},
    {Kind::Operator, "<=>", level::COMPARISON, L, INFIX, 0, TEXT},
    {Kind::Dpipe, "||", level::OTHER, L, INFIX},
    {Kind::Operator, "->", level::OTHER, L, INFIX, 0, TEXT, &DialectSpec::json_arrows},
    {Kind::Operator, "->>", level::OTHER, L, INFIX, 0, TEXT, &DialectSpec::json_arrows},
    {Kind::Operator, "#>", level::OTHER, L, INFIX, 0, TEXT, &DialectSpec::json_arrows},
    {Kind::Operator, "#>>", level::OTHER, L, INFIX, 0, TEXT, &DialectSpec::json_arrows},
    {Kind::Operator, "?|", level::OTHER, L, INFIX, 0, TEXT, &DialectSpec::jsonb_operators},
    {Kind::Operator, "?&", level::OTHER, L, INFIX, 0, TEXT, &DialectSpec::jsonb_operators},
    {Kind::Operator, "@?", level::OTHER, L, INFIX, 0, TEXT, &DialectSpec::jsonb_operators},
    {Kind::Operator, "@>", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, "<->", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, "<@", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, "&&", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, "~", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, "~*", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, "!~", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, "!~*", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, "|", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, "&", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, "<<", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, ">>", level::OTHER, L, INFIX, 0, TEXT},
    {Kind::Operator, "#", level::OTHER, L, INFIX, 0, TEXT, nullptr, &DialectSpec::hash_comments},
    {Kind::Add, "+", level::ADDITIVE, L, INFIX},
    {Kind::Sub, "-", level::ADDITIVE, L, INFIX},
    {Kind::Mul, "*", level::MULTIPLICATIVE, L, INFIX},
    {Kind::Div, "/", level::MULTIPLICATIVE, L, INFIX},
    {Kind::Mod, "%", level::MULTIPLICATIVE, L, INFIX},
    {Kind::Operator, "DIV", level::MULTIPLICATIVE, L, INFIX, 0, TEXT, &DialectSpec::div_keyword},
    {Kind::Operator, "^", level::POWER, L, INFIX, 0, TEXT},
    {Kind::Operator, "**", level::POWER, L, INFIX, 0, TEXT},

    {Kind::Is, "IS", level::COMPARISON, L, KEYWORD},
    {Kind::Is, "IS NOT", level::COMPARISON, L, KEYWORD, flag::NEGATED},
    {Kind::DistinctFrom, "IS DISTINCT FROM", level::COMPARISON, L, KEYWORD},
    {Kind::DistinctFrom, "IS NOT DISTINCT FROM", level::COMPARISON, L, KEYWORD, flag::NEGATED},
    {Kind::Like, "LIKE", level::COMPARISON, L, KEYWORD},
    {Kind::Like, "RLIKE", level::COMPARISON, L, KEYWORD, 0, TEXT},
    {Kind::Like, "REGEXP", level::COMPARISON, L, KEYWORD, 0, TEXT},
    {Kind::Like, "GLOB", level::COMPARISON, L, KEYWORD, 0, TEXT},
    {Kind::ILike, "ILIKE", level::COMPARISON, L, KEYWORD},
    {Kind::SimilarTo, "SIMILAR TO", level::COMPARISON, L, KEYWORD},
    {Kind::Collate, "COLLATE", level::POSTFIX, L, KEYWORD},

    {Kind::Not, "NOT", level::NOT, R, PREFIX},
    {Kind::Neg, "-", level::UNARY, R, PREFIX},
    {Kind::Plus, "+", level::UNARY, R, PREFIX},
    {Kind::BitNot, "~", level::UNARY, R, PREFIX},
    {Kind::Prior, "PRIOR", level::UNARY, R, PREFIX, 0, false, &DialectSpec::connect_by},
    {Kind::ConnectByRoot, "CONNECT_BY_ROOT", level::UNARY, R, PREFIX, 0, false,
     &DialectSpec::connect_by},

    {Kind::In, "IN", level::COMPARISON, L, FORM},
    {Kind::Between, "BETWEEN", level::COMPARISON, L, FORM},
    {Kind::AtTimeZone, "AT TIME ZONE", level::POSTFIX, L, FORM},
    {Kind::Lambda, "->", level::LAMBDA, L, FORM},
    {Kind::Kwarg, "=>", level::LAMBDA, L, FORM},
    {Kind::Kwarg, ":=", level::LAMBDA, L, FORM, 0, TEXT},
    // x::t binds as an access; CAST(x AS t) is a call
    {Kind::Cast, "::", level::ACCESS, L, FORM, flag::DCOLON},
};

constexpr size_t NK = static_cast<size_t>(Kind::Count_);

// The rows of each kind, and what the generator asks of a kind on every operand it writes.
struct KindIndex {
  std::array<std::vector<const OperatorInfo*>, NK> rows;
  std::array<uint8_t, NK> precedence;
  std::array<Assoc, NK> assoc;
  std::array<bool, NK> keeps_text{};
  std::array<bool, NK> binary{};
  std::array<bool, NK> flagged_only{}; // every row needs its flags (x::t, not CAST(x AS t))
};

const KindIndex& kind_index() {
  // Built once, on the first call; C++ runs a static local's initializer a single time even when
  // several threads reach it together.
  static const KindIndex index = [] {
    KindIndex x;
    // Kinds without a row stay ATOM and left-associative, so they never draw parentheses.
    x.precedence.fill(level::ATOM);
    x.assoc.fill(Assoc::Left);
    for (const OperatorInfo& op : OPERATORS) {
      auto k = static_cast<size_t>(op.kind);
      // A kind is flagged_only while every row seen so far has flags: Cast's single :: row sets
      // it, while Is turns false at its first, unflagged IS row and stays false.
      x.flagged_only[k] = (x.rows[k].empty() || x.flagged_only[k]) && op.flags != 0;
      x.rows[k].push_back(&op);
      x.precedence[k] = op.precedence;
      x.assoc[k] = op.assoc;
      // keeps_text and binary are true when any row of the kind has them.
      x.keeps_text[k] = x.keeps_text[k] || op.in_text;
      x.binary[k] = x.binary[k] || op.syntax == Syntax::Infix || op.syntax == Syntax::KeywordInfix;
    }
    return x;
  }();
  return index;
}

// An Operator binds by its text; one the table does not know binds like the other symbols.
const OperatorInfo* operator_row(const Node* n) {
  // Only Operator nodes carry their spelling in text; the first row with exactly that text gives
  // its strength.
  if (n->kind != Kind::Operator)
    return nullptr;
  for (const OperatorInfo* op : kind_index().rows[static_cast<size_t>(Kind::Operator)])
    if (op->spelling == n->text)
      return op;
  return nullptr;
}

// Left-associative: the right operand must bind strictly tighter, the left one as tightly;
// right-associative is the reverse. For a - b - c, Sub is 6: the left needs 6 so a - b stays bare,
// the right needs 7 so b - c would take parentheses.
int operand_min(int precedence, Assoc assoc, bool right) {
  bool tighter = (assoc == Assoc::Left) == right;
  return precedence + (tighter ? 1 : 0);
}

} // namespace

std::span<const OperatorInfo> operator_table() {
  return OPERATORS;
}

bool is_binary(Kind k) {
  return kind_index().binary[static_cast<size_t>(k)];
}

int precedence(const Node* n) {
  if (n->kind == Kind::Operator) {
    const OperatorInfo* op = operator_row(n);
    // An Operator spelled outside the table, such as one read from OPERATOR(...), binds at OTHER.
    return op ? op->precedence : level::OTHER;
  }
  const KindIndex& x = kind_index();
  auto k = static_cast<size_t>(n->kind);
  // A flagged_only kind is an operator only with one of its rows' flags: a Cast with DCOLON binds
  // at ACCESS, while a Cast without it prints as a CAST(...) call and so as an atom.
  if (x.flagged_only[k]) {
    for (const OperatorInfo* op : x.rows[k])
      if (n->has(op->flags))
        return op->precedence;
    return level::ATOM;
  }
  return x.precedence[k];
}

bool prints_as_unit(const Node* n) {
  return precedence(n) == level::ATOM;
}

bool prints_as_interval_amount(const Node* amount) {
  // :name starts with an operator's character, which ends the interval there
  if (amount->kind == Kind::Parameter && !amount->text.empty() && amount->text[0] == ':')
    return false;
  // A negated amount also counts when what it negates prints as a unit, as in -1.
  return prints_as_unit(amount) ||
         (amount->kind == Kind::Neg && prints_as_unit(amount->get(Slot::This)));
}

int left_operand_min(const Node* n) {
  return operand_min(precedence(n), kind_index().assoc[static_cast<size_t>(n->kind)], false);
}

int right_operand_min(const Node* n) {
  return operand_min(precedence(n), kind_index().assoc[static_cast<size_t>(n->kind)], true);
}

int right_operand_min(const OperatorInfo& op) {
  return operand_min(op.precedence, op.assoc, true);
}

std::string_view spelling(const Node* n) {
  const KindIndex& x = kind_index();
  auto k = static_cast<size_t>(n->kind);
  // Kinds with several spellings keep the one they were read with; an empty text falls back to the
  // rows, so a Like built without text prints LIKE.
  if (x.keeps_text[k] && !n->text.empty())
    return n->text;
  // Next comes the first flagged row whose flags the node has: Is with NEGATED prints IS NOT.
  for (const OperatorInfo* op : x.rows[k])
    if (!op->in_text && op->flags != 0 && n->has(op->flags))
      return op->spelling;
  // Else the first unflagged row; the node's own text is the last resort for a kind the table
  // lacks.
  for (const OperatorInfo* op : x.rows[k])
    if (!op->in_text && op->flags == 0)
      return op->spelling;
  return n->text;
}

} // namespace vellumark::sql
