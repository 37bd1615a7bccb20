// The generator shared by generate_*.cpp: writes into one string; recursion is bounded and
// left-deep operator and set-operation chains are written in loops.
#pragma once
#include <string>

#include "sql/syntax/generator.hpp"
#include "sql/syntax/operators.hpp"

namespace vellumark::sql {

class Generator {
public:
  Generator(const DialectSpec& d, bool comments) : d_(d), comments_(comments) {}
  std::string take() { return std::move(out_); }

  void gen(const Node* n);
  void write_comments(const Node* n);
  // Writes `n`, in parentheses when it binds looser than `min_prec`.
  void operand(const Node* n, int min_prec);

  // generate_expr.cpp
  void expression(const Node* n);
  void forms(const Node* n);
  void access(const Node* n);
  void binary_chain(const Node* n);
  void identifier(const Node* n);
  void literal(const Node* n);
  void function(const Node* n);
  void window(const Node* n);
  void data_type(const Node* n);
  void cast(const Node* n);
  void list(std::span<Node* const> nodes, std::string_view sep = ", ");
  void dot_before(const Node* part);

  // generate_query.cpp
  bool query_or_source(const Node* n);
  void select(const Node* n);
  void set_operation(const Node* n);
  void query_tail(const Node* n);
  void table_alias(const Node* alias);
  void source_suffixes(const Node* n);

  void word(std::string_view w) { out_ += w; }

  const DialectSpec& d_;
  bool comments_;
  std::string out_;
  int depth_ = 0;
};

} // namespace vellumark::sql
