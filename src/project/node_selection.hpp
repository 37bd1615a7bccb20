// Selecting node ids around start nodes of the model graph (edges child to parent): ancestors
// along the edges, descendants against them, each up to a depth. Order is first met, so the
// selections that reach the output are reproducible.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "foundation/digraph.hpp"

namespace vellumark::project {

// For each pass i: entry i of `cur_outs` gains the start nodes and every node within
// `depth_increases[i]` edges of one (no limit when absent; 0 or below adds nothing), loses
// source and seed ids when `exclude_sources[i]`, and keeps each id once in the order first
// met. Returns `cur_outs`.
std::vector<std::vector<std::string>>&
add_parents(const foundation::DiGraph& dag, std::vector<std::vector<std::string>>& cur_outs,
            const std::vector<std::string>& node_list,
            const std::vector<std::optional<int>>& depth_increases,
            const std::vector<bool>& exclude_sources);

// One list of a selection: how far up and down it reaches, and whether it drops sources and
// seeds.
struct SelectionPass {
  std::optional<int> ancestor_depth;
  std::optional<int> descendant_depth;
  bool exclude_sources = true;
};

// One list per pass: the start nodes with their ancestors first, then their descendants.
std::vector<std::vector<std::string>>
select_ancestors_and_descendants(const foundation::DiGraph& dag,
                                 const std::vector<std::string>& node_list,
                                 const std::vector<SelectionPass>& passes);

} // namespace vellumark::project
