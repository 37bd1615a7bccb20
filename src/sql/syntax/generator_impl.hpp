// The generator shared by generate_*.cpp: writes into one string; recursion is bounded and
// left-deep operator and set-operation chains are written in loops.
#pragma once
#include <string>

#include "sql/syntax/generator.hpp"
#include "sql/syntax/operators.hpp"

namespace vellumark::sql {

// One writer per node kind (the table in generate.cpp); the rest are shared helpers.
class Generator {
public:
  Generator(const DialectSpec& d, bool comments) : d_(d), comments_(comments) {}
  std::string take() { return std::move(out_); }

  // generate.cpp
  void gen(const Node* n);
  void write_comments(const Node* n);
  // Writes `n`, in parentheses when it binds looser than `min_prec`.
  void operand(const Node* n, int min_prec);
  void list(std::span<Node* const> nodes, std::string_view sep = ", ");
  void dot_before(const Node* part);
  void word(std::string_view w) { out_ += w; }

  // generate_names.cpp
  void identifier(const Node* n);
  void path_identifier(const Node* n);
  void literal(const Node* n);

  // generate_expr.cpp
  void binary_chain(const Node* n);
  void null_literal(const Node* n);
  void verbatim(const Node* n);
  void star(const Node* n);
  void select_exclude(const Node* n);
  void column(const Node* n);
  void alias(const Node* n);
  void like(const Node* n);
  void at_time_zone(const Node* n);
  void not_(const Node* n);
  void neg(const Node* n);
  void unary_plus(const Node* n);
  void bit_not(const Node* n);
  void paren(const Node* n);
  void exists(const Node* n);
  void in(const Node* n);
  void between(const Node* n);
  void any(const Node* n);
  void array(const Node* n);
  void struct_(const Node* n);
  void map(const Node* n);
  void key_value(const Node* n);
  void bracket(const Node* n);
  void slice(const Node* n);
  void dot(const Node* n);
  void json_path(const Node* n);
  void lambda(const Node* n);
  void kwarg(const Node* n);
  void having_max(const Node* n);
  void prefix_word(const Node* n);
  void connect(const Node* n);
  void table_argument(const Node* n);
  void tuple(const Node* n);

  // generate_marked_forms.cpp
  void prefixed(const Node* n);
  void comprehension(const Node* n);
  void pivot_query(const Node* n);

  // generate_match_recognize.cpp
  void match_recognize(const Node* n);

  // generate_forms.cpp
  void case_(const Node* n);
  void when(const Node* n);
  void cast(const Node* n);
  void data_type(const Node* n);
  void column_def(const Node* n);
  void function(const Node* n);
  void extract(const Node* n);
  void trim(const Node* n);
  void filter(const Node* n);
  void within_group(const Node* n);
  void window(const Node* n);
  void window_spec(const Node* n);
  void frame_bound(const Node* n);
  void interval(const Node* n);

  // generate_query.cpp
  void alias_after(const Node* alias); // " AS name(columns)" after a source
  void source_suffixes(const Node* n);
  void query_tail(const Node* n);
  void select(const Node* n);
  void set_operation(const Node* n);
  void subquery(const Node* n);
  void joined_table(const Node* n);
  void with(const Node* n);
  void cte(const Node* n);
  void table_alias(const Node* n);
  void from(const Node* n);
  void join(const Node* n);
  void lateral(const Node* n);
  void table(const Node* n);
  void table_function(const Node* n);
  void unnest(const Node* n);
  void values(const Node* n);
  void where(const Node* n);
  void having(const Node* n);
  void qualify(const Node* n);
  void group(const Node* n);
  void rollup(const Node* n);
  void cube(const Node* n);
  void grouping_sets(const Node* n);
  void order(const Node* n);
  void ordered(const Node* n);
  void limit(const Node* n);
  void offset(const Node* n);
  void fetch(const Node* n);
  void distinct(const Node* n);
  void pivot(const Node* n);
  void table_sample(const Node* n);
  void version(const Node* n);

  const DialectSpec& d_;
  bool comments_;
  std::string out_;
  int depth_ = 0;
};

// Whether the kind is written by binary_chain, so a left operand of it joins the chain's loop.
bool written_as_chain(Kind k);

} // namespace vellumark::sql
