// The operator table: each operator's node kind, spelling, binding strength and associativity.
// The parser reads it to know which token continues an expression and how tightly; the
// generator reads it to write a node back and to know where parentheses are needed.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "sql/dialects/dialect.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// Binding strength, loosest first.
namespace level {
inline constexpr uint8_t LAMBDA = 0; // x -> ..., name => ...
inline constexpr uint8_t OR = 1;
inline constexpr uint8_t AND = 2;
inline constexpr uint8_t NOT = 3;
inline constexpr uint8_t COMPARISON = 4; // =, <, IS, LIKE, IN, BETWEEN
inline constexpr uint8_t OTHER = 5;      // ||, JSON arrows, containment, bit operators
inline constexpr uint8_t ADDITIVE = 6;
inline constexpr uint8_t MULTIPLICATIVE = 7;
inline constexpr uint8_t POWER = 8;
inline constexpr uint8_t UNARY = 9;    // -x, +x, ~x
inline constexpr uint8_t POSTFIX = 10; // COLLATE, AT TIME ZONE
// x[i], x.f, x:path, x::t: the base is written bare only when it is an atom or one of these.
inline constexpr uint8_t ACCESS = 11;
inline constexpr uint8_t ATOM = 100;
} // namespace level

enum class Assoc : uint8_t {
  Left,  // a - b - c is (a - b) - c
  Right, // the operand binds as loosely as the operator itself: NOT NOT x, - -x
};

enum class Syntax : uint8_t {
  Infix,        // left SPELLING right, read by the parser's operator loop
  KeywordInfix, // left SPELLING right, read by its own keyword form (IS, LIKE, COLLATE)
  Prefix,       // SPELLING operand
  Form,         // its own slots (IN, BETWEEN, AT TIME ZONE, lambdas, named arguments)
};

// One row per spelling.
struct OperatorInfo {
  Kind kind;
  std::string_view spelling; // upper case for words
  uint8_t precedence;
  Assoc assoc;
  Syntax syntax;
  uint32_t flags = 0;   // node flags the spelling stands for (!= is Neq with ALT)
  bool in_text = false; // the node keeps the spelling as its text (Operator, RLIKE...)
  bool DialectSpec::*available = nullptr; // only in dialects where this field is set
  bool DialectSpec::*unless = nullptr;    // not in dialects where this field is set
};

std::span<const OperatorInfo> operator_table();

inline bool available(const OperatorInfo& op, const DialectSpec& d) {
  return (!op.available || d.*op.available) && (!op.unless || !(d.*op.unless));
}

// Kinds written `left SPELLING right` with their operands in This and Expression.
bool is_binary(Kind k);

// How tightly a node binds (level::ATOM when it is no operator).
int precedence(const Node* n);
// Whether a node prints as one unit wherever it stands: no operator of the table, so no
// operand position puts parentheses around it.
bool prints_as_unit(const Node* n);
// Whether an interval's amount reads back bare where no unit follows it: one operand or
// -operand, not a :name (INTERVAL (x) would read as a call).
bool prints_as_interval_amount(const Node* amount);
// The least binding strength an operand needs to stand bare on the operator's left, and on its
// right (for a prefix operator, its operand).
int left_operand_min(const Node* n);
int right_operand_min(const Node* n);
int right_operand_min(const OperatorInfo& op);
// The operator as written between or before its operands: the text for kinds of many
// spellings, else the row matching the node's flags.
std::string_view spelling(const Node* n);

} // namespace vellumark::sql
