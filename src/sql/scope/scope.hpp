// Scope analysis: a tree cut into query levels (the main query, CTE bodies, derived tables,
// subqueries, set-operation branches), each with the sources it selects from and the column
// references that belong to it.
#pragma once
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// Query levels nested deeper than this are an OptimizeError.
inline constexpr int MAX_SCOPE_DEPTH = 400;

enum class ScopeKind : uint8_t { Root, Cte, DerivedTable, Subquery, SetBranch };

class Scope;

// A source selected by a query level: a table, a CTE or derived table (with its scope), or a
// table-valued source (UNNEST, table function, LATERAL VIEW, VALUES) without a scope.
struct Source {
  std::string name;
  Node* node = nullptr;   // the FROM or JOIN item (for a pivoted table, the table)
  Scope* scope = nullptr; // CTE or derived table
  bool is_table() const { return node && node->kind == Kind::Table && !scope; }
  // Joined by SEMI or ANTI JOIN: it only filters the rows, and adds no columns to the query.
  bool adds_no_columns() const;
};

class Scope {
public:
  Scope(Node* expression, ScopeKind kind, Scope* parent)
      : expression_(expression), kind_(kind), parent_(parent) {}

  Node* expression() const { return expression_; }
  ScopeKind kind() const { return kind_; }
  Scope* parent() const { return parent_; }
  bool is_select() const { return expression_->kind == Kind::Select; }

  // Sources in the order the query selects them (FROM, then joins, then LATERAL VIEWs).
  const std::vector<Source>& selected_sources() const { return selected_; }
  const Source* selected_source(std::string_view name) const;
  // The CTE of that name visible here (this level's WITH first, then enclosing levels').
  Scope* cte(std::string_view name) const;

  // The joins of this level, in query order.
  std::span<Node* const> joins() const;
  // PIVOT, UNPIVOT and MATCH_RECOGNIZE clauses of the selected sources.
  std::vector<Node*> pivots() const;

  // Column references of this level only (not of nested levels), in breadth-first order;
  // qualified stars (t.*) are not columns.
  const std::vector<Node*>& columns();
  // Columns whose qualifier names no selected source.
  std::vector<Node*> external_columns();
  // Columns left without a qualifier, other than references to output names.
  std::vector<Node*> unqualified_columns();
  // A subquery or lateral derived table that reads columns of an enclosing level.
  bool is_correlated_subquery();
  // A LATERAL derived table (any derived table in DuckDB): it reads the sources before it.
  bool is_lateral() const;
  // Whether the level may read its enclosing levels' sources (subqueries, lateral tables).
  bool sees_enclosing() const;

  // Nested levels, in query order.
  const std::vector<Scope*>& cte_scopes() const { return ctes_; }
  const std::vector<Scope*>& derived_table_scopes() const { return derived_; }
  const std::vector<Scope*>& subquery_scopes() const { return subqueries_; }
  const std::vector<Scope*>& union_scopes() const { return branches_; }

  // Breadth-first search of this level's nodes, not descending into nested levels.
  std::vector<Node*> find_all(std::initializer_list<Kind> kinds) const;
  // Gives the selected source read from `item` a new name (after its alias was set).
  void rename_source(const Node* item, std::string name);
  // Puts `replacement` in the place of `node` and forgets the cached column lists.
  void replace(Node* node, Node* replacement);
  void clear_cache() { columns_.reset(); }

  // The output names of this level's query (for a set operation, its first branch's, or the
  // names matched by BY NAME / CORRESPONDING); absent while a star stands in the select list.
  std::optional<std::vector<std::string>> output_names() const;
  // Whether an unqualified column reads a BigQuery value table (UNNEST(a) AS v [WITH OFFSET
  // AS o]), or the index of a PartiQL source (FROM t.arr AS e AT i): such columns are read
  // through the bare name and take no qualifier.
  bool reads_value_table(const Node* column) const;
  // Whether an unqualified column names a selected source in a dialect where that is the
  // source's whole row (SELECT t FROM t); the resolver first checks no source lists it.
  bool reads_table_value(const Node* column) const;
  // Whether an unqualified column names an output of this level rather than a source column
  // (ORDER BY of a set operation; a bare ORDER BY item naming an alias).
  bool is_output_reference(const Node* column) const;

private:
  friend class ScopeBuilder;
  Node* expression_;
  ScopeKind kind_;
  Scope* parent_;
  std::vector<Source> selected_;
  std::vector<std::pair<std::string, Scope*>> cte_names_;
  std::vector<Scope*> ctes_, derived_, subqueries_, branches_;
  std::optional<std::vector<Node*>> columns_;
};

// All scopes of one tree; nested levels come before the level that uses them, the root last.
class ScopeTree {
public:
  Scope* root() const { return order_.empty() ? nullptr : order_.back(); }
  const std::vector<Scope*>& scopes() const { return order_; }
  bool empty() const { return order_.empty(); }

private:
  friend class ScopeBuilder;
  std::vector<std::unique_ptr<Scope>> owned_;
  std::vector<Scope*> order_;
};

// The scopes of the query at `expression` (a query, a parenthesised query or a CTE), taking
// that node as the root even when it sits inside a larger tree; empty when it is no query.
// Throws OptimizeError when levels nest deeper than MAX_SCOPE_DEPTH.
ScopeTree build_scope(Node* expression);

// The query node under a parenthesised query or CTE, or the node itself; nullptr when none.
Node* unwrap_query(Node* node);
// The operands of a set operation, left to right, with chains of plain set operations
// flattened (A UNION B UNION C gives A, B, C).
std::vector<Node*> set_branches(Node* set_operation);

} // namespace vellumark::sql
