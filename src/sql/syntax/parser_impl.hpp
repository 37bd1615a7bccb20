// The recursive-descent parser shared by the parse_*.cpp files. Nesting is bounded by a depth
// counter; left-associative chains are built in loops.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ascii.hpp"
#include "sql/syntax/ast.hpp"
#include "sql/syntax/errors.hpp"
#include "sql/syntax/operators.hpp"
#include "sql/syntax/parser.hpp"
#include "sql/syntax/token.hpp"

namespace vellumark::sql {

using foundation::to_ascii_upper;

// `b` is in upper case.
inline bool ieq(std::string_view a, std::string_view b) {
  return foundation::equals_ascii_upper(a, b);
}

class Parser {
public:
  Parser(std::string_view sql, const DialectSpec& dialect, Tree& tree);
  Parser(std::string_view sql, const DialectSpec& dialect, Tree& tree, std::vector<Token> tokens);
  Node* parse_statement();

  // --- token helpers (parser.cpp)
  // Inline: the parser asks these of each token position many times over.
  const Token& peek(size_t k = 0) const {
    size_t i = pos_ + k < toks_.size() ? pos_ + k : toks_.size() - 1;
    return toks_[i];
  }
  const Token& advance();
  void skip(size_t n) {
    for (size_t i = 0; i < n; ++i)
      advance();
  }
  bool at_end() const;
  bool is_kw(std::string_view kw, size_t k = 0) const {
    const Token& t = peek(k);
    return t.type == TokenType::Word && ieq(t.text, kw);
  }
  bool match_kw(std::string_view kw);
  bool match_kws(std::initializer_list<std::string_view> kws);
  void expect_kw(std::string_view kw);
  bool is_op(std::string_view op, size_t k = 0) const {
    const Token& t = peek(k);
    return t.type == TokenType::Op && t.text == op;
  }
  bool match_op(std::string_view op);
  void expect_op(std::string_view op);
  [[noreturn]] void fail(const std::string& what) const;
  [[noreturn]] void fail_here(const std::string& expected) const;
  bool is_reserved(const Token& t) const;   // cannot be a bare identifier
  bool is_alias_stop(const Token& t) const; // cannot be an implicit alias
  bool is_name_token(size_t k = 0) const;   // a word usable as a name, or a quoted name
  bool brace_parameter_at(size_t k) const;  // a ${name} variable (Databricks)
  bool compute_reserved(const Token& t) const;
  bool compute_alias_stop(const Token& t) const;
  std::vector<std::string> take_pending();
  std::vector<std::string> take_leading(); // pending plus the next token's comments
  void flush_trailing(size_t index);
  void attach_trailing(Node* n);
  void attach(Node* n);
  Node* make(Kind kind, std::string text = {}, uint32_t flags = 0) {
    return tree_.make(kind, std::move(text), flags);
  }
  Node* make_binary(Kind kind, Node* l, Node* r);
  Node* make_unary(Kind kind, Node* x);
  Node* identifier_from(const Token& t);
  Node* parse_identifier(); // a name token
  bool paren_starts_query(size_t k = 0) const;
  bool starts_interval_amount(size_t k) const;
  bool starts_pivot_statement(size_t k = 0) const; // PIVOT, UNPIVOT and their long names

  struct DepthGuard {
    explicit DepthGuard(Parser& p);
    ~DepthGuard() { --p.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    Parser& p;
  };

  // --- queries (parse_query.cpp)
  Node* parse_query();
  Node* parse_query_term();
  void parse_from_clause(Node* sel);
  // Words of a set operation's side (LEFT, FULL OUTER, INNER...) starting at token k, else 0.
  size_t set_operation_side_at(size_t k) const;
  void parse_name_matching(Node* set_operation);
  Node* parse_with();
  Node* parse_select();
  Node* parse_projection();
  Node* parse_alias_after(Node* expr);
  void parse_select_exclude(Node* sel);
  void parse_xmltable_args(Node* fn);
  void parse_select_tail(Node* select);
  Node* parse_group();
  Node* parse_order();
  Node* parse_ordered();
  Node* parse_values();
  Node* parse_subquery_in_parens();

  // --- sources and joins (parse_from.cpp)
  Node* parse_source();
  Node* parse_table_name(Node* table);
  Node* parse_table_alias(bool allow_columns = true);
  void parse_source_suffixes(Node* source);
  void parse_joins(Node* select);
  Node* parse_join();
  bool directed_join_at(size_t k) const;
  Node* parse_lateral_view();
  Node* parse_pivot(bool unpivot);
  Node* parse_unnest();
  Node* parse_sample_body(Node* sample); // after TABLESAMPLE / USING SAMPLE
  Node* parse_rows_from();
  Node* parse_pivot_query();
  // --- parenthesized joins (parse_joined_table.cpp)
  size_t matching_paren(size_t k) const; // token offset of the ')' closing the '(' at k, or 0
  bool paren_holds_query(size_t k = 0) const;
  bool paren_aliased(size_t k = 0) const;     // (...) AS x: the parentheses name a source
  bool paren_holds_comma(size_t k = 0) const; // (a, b ...): a comma join at their own level
  Node* parse_joined_table();
  Node* parse_stage(); // (parse_stage.cpp)
  // --- MATCH_RECOGNIZE (parse_match_recognize.cpp)
  bool match_recognize_at(size_t k = 0) const;
  Node* parse_match_recognize();
  void parse_rows_per_match(Node* match);
  Node* parse_row_pattern();

  // --- expressions (parse_expr.cpp)
  Node* parse_expression();
  Node* parse_binary(int min_precedence);
  const OperatorInfo* operator_here(Syntax syntax) const;
  std::string parse_operator_call_name();
  const OperatorInfo* like_operator(size_t k) const;
  size_t words_at(std::string_view spelling, size_t k) const;
  Node* predicate_step(Node* left);
  Node* parse_postfix(Node* left);
  Node* parse_primary();
  // How many string tokens from peek(k) on read as one literal ('foo' 'bar' is 'foobar').
  size_t string_run(size_t k) const;
  Node* typed_number(Node* literal);
  Node* parse_name_or_call();
  // A dotted name from the current word on: a column, field accesses on it, or a call.
  Node* parse_name_path();
  std::string function_name(const std::vector<Node*>& parts) const;
  std::string parse_function_name(); // name(.name)* as it will be written
  Node* parse_name_part();
  Node* parse_star();
  Node* parse_paren();
  Node* parse_colon_path(Node* base);

  // --- keyword-led forms (parse_keyword_forms.cpp)
  Node* parse_keyword_form(bool& handled);
  Node* parse_function_call(std::string name);
  void parse_function_args(Node* fn);
  Node* parse_function_arg(const Node* fn, size_t index);
  Node* parse_function_suffixes(Node* fn);
  Node* parse_connect(); // START WITH / CONNECT BY, else nullptr
  // MODEL / TABLE arguments and HAVING MAX, else nullptr (parse_table_arguments.cpp).
  Node* parse_table_argument();
  Node* parse_having_bound(Node* arg);
  Node* parse_window_spec(Node* window);
  Node* parse_frame_bound();
  Node* parse_case();
  Node* parse_cast(std::string name);
  Node* parse_type(bool array_suffix = true);
  Node* parse_interval();
  bool unit_after_parens(size_t k) const;
  bool interval_amount_is_expression() const;
  Node* parse_array_keyword();
  Node* parse_struct_keyword();
  Node* parse_bracket_literal();
  Node* parse_brace_literal(bool map);
  Node* parse_comprehension(Node* element);
  Node* parse_extract();
  Node* parse_trim();

  std::string_view sql_;
  const DialectSpec& d_;
  Tree& tree_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool no_colon_path_ = false;
  bool in_match_recognize_ = false;
  std::vector<std::string> pending_;
};

bool is_join_word(std::string_view w);

} // namespace vellumark::sql
