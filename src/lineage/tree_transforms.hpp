// The node functions of the per-model processing and the in-place rewrite that applies them:
// quotes come off identifiers (all of them, or the parts of table names only) and comments off
// every node.
#pragma once
#include <functional>

#include "sql/syntax/ast.hpp"

namespace vellumark::lineage {

using NodeFunction = std::function<sql::Node*(sql::Node*)>;

// An identifier becomes a new unquoted identifier of the same name; other nodes stay.
sql::Node* unquote_identifier(sql::Node* node);
// The same, only for the name parts of a table reference.
sql::Node* unquote_table_identifier(sql::Node* node);
// The node itself, without its comments.
sql::Node* remove_comments(sql::Node* node);

// Rewrites the tree in place from the root down; a node the function replaces takes the old
// node's place and its children are not visited. No tree, nothing to do.
void adj_tree_transform(sql::Node* root, const NodeFunction& transform_func);

} // namespace vellumark::lineage
