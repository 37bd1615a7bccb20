// Builders of the small trees that rewrites need; every node is made in the given tree's arena.
#pragma once
#include <string_view>
#include <vector>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

Node* make_identifier(Tree& tree, std::string_view name, bool quoted = false);
// A column reference `table.name` ("" table gives an unqualified column).
Node* make_column(Tree& tree, std::string_view name, std::string_view table = {},
                  bool quoted = false);
Node* make_eq(Tree& tree, Node* left, Node* right);
// The conditions joined by AND, left to right (a left-deep chain); one condition stands alone;
// nullptr for none.
Node* make_and(Tree& tree, const std::vector<Node*>& conditions);
Node* make_function(Tree& tree, std::string_view name, const std::vector<Node*>& args);
Node* make_coalesce(Tree& tree, const std::vector<Node*>& args);
// `expr AS name`
Node* make_alias(Tree& tree, Node* expr, std::string_view name, bool quoted = false);
// A table alias `name (columns...)`.
Node* make_table_alias(Tree& tree, std::string_view name,
                       const std::vector<std::string_view>& columns = {});
Node* make_binary(Tree& tree, Kind kind, Node* left, Node* right);
Node* make_unary(Tree& tree, Kind kind, Node* operand);
Node* make_star(Tree& tree);
// SELECT * FROM source: a query that reads one source whole (source may be null, set later).
Node* make_select_star(Tree& tree, Node* source);
Node* make_number(Tree& tree, std::string_view digits);

} // namespace vellumark::sql
