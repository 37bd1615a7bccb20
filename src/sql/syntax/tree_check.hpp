// Checks of a tree's shape between the steps that rewrite it, compiled in for debug and test
// builds (VELLUMARK_TREE_CHECKS) so that a step that breaks a tree is named where it does so,
// not found later as wrong lineage. Release builds pay nothing: every call is empty there.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

#ifdef VELLUMARK_TREE_CHECKS
inline constexpr bool TREE_CHECKS = true;
#else
inline constexpr bool TREE_CHECKS = false;
#endif

// A broken tree: a fault of the toolkit, never of the SQL it was given.
class TreeCheckError : public std::logic_error {
public:
  explicit TreeCheckError(const std::string& message) : std::logic_error(message) {}
};

// The first fault of the subtree's links, or "": every child points back to its parent, belongs
// to the same tree, sits in a slot its kind has, slots in their kind's order, one child in a
// slot that takes one.
std::string tree_fault(const Node* root);
// Whether the subtree prints as SQL that reads back as a tree of the same meaning: equal but
// for the parentheses the printer adds and how a dotted path splits into column and fields.
bool reads_back(const Node* root, Dialect dialect);

// Checks a tree after each step of a pipeline. The read-back check holds a step to what the
// tree did before it: a tree that already did not read back is not the step's fault.
class StepChecks {
public:
  StepChecks(const Node* root, Dialect dialect) {
    if constexpr (TREE_CHECKS)
      start(root, dialect);
  }
  // Links only: for steps whose intermediate trees need not print.
  void links(const Node* root, std::string_view step) const {
    if constexpr (TREE_CHECKS)
      check_links(root, step);
  }
  void after(const Node* root, std::string_view step) {
    if constexpr (TREE_CHECKS)
      check_after(root, step);
  }

private:
  void start(const Node* root, Dialect dialect);
  void check_links(const Node* root, std::string_view step) const;
  void fail_on_fault(const Node* root, std::string_view step) const;
  void check_after(const Node* root, std::string_view step);
  Dialect dialect_ = Dialect::Neutral;
  bool reads_back_ = false;
};

} // namespace vellumark::sql
