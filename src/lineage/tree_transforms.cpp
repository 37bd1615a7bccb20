/*
 * Node functions that take quotes or comments off tree nodes, and a wrapper that hands a root and
 * one of these functions to sql::transform.
 */
#include "lineage/tree_transforms.hpp"

#include "sql/syntax/builders.hpp"

namespace vellumark::lineage {

sql::Node* unquote_identifier(sql::Node* node) {
  // Anything that is not an identifier, and any identifier without an owner to build its
  // replacement from, comes back unchanged.
  if (node == nullptr || node->kind != sql::Kind::Identifier || node->owner == nullptr)
    return node;
  sql::Node* unquoted = sql::make_identifier(*node->owner, node->text, /*quoted=*/false);
  // A folded table path (proj.region-us) still prints part by part.
  unquoted->flags |= node->flags & sql::flag::PATH;
  return unquoted;
}

sql::Node* unquote_table_identifier(sql::Node* node) {
  if (node == nullptr || node->parent == nullptr || node->parent->kind != sql::Kind::Table)
    return node;
  return unquote_identifier(node);
}

sql::Node* remove_comments(sql::Node* node) {
  if (node != nullptr)
    node->comments.clear();
  return node;
}

void adj_tree_transform(sql::Node* root, const NodeFunction& transform_func) {
  if (root == nullptr)
    return;
  sql::transform(root, transform_func);
}

} // namespace vellumark::lineage
