/*
 * Builds the per-pass lists in two sweeps of add_parents over the same lists: ancestors first,
 * then descendants. Each sweep filters and deduplicates everything the lists hold so far.
 */
#include "project/node_selection.hpp"

#include <unordered_set>

#include "foundation/graphs.hpp"
#include "project/node_ids.hpp"

namespace vellumark::project {

using foundation::DiGraph;

std::vector<std::vector<std::string>>&
add_parents(const DiGraph& dag, std::vector<std::vector<std::string>>& cur_outs,
            const std::vector<std::string>& node_list,
            const std::vector<std::optional<int>>& depth_increases,
            const std::vector<bool>& exclude_sources) {
  for (std::size_t i = 0; i < cur_outs.size(); ++i) {
    const std::optional<int> depth = depth_increases.at(i);
    const bool exclude = exclude_sources.at(i);
    auto& gathered = cur_outs[i];
    for (const auto& n : node_list) {
      // A depth of 0 or below keeps just the start node, so depth 0 for model.pkg.a adds only that
      // id.
      if (depth && *depth <= 0) {
        gathered.push_back(n);
        continue;
      }
      gathered.push_back(n);
      for (auto& found : foundation::depth_limited_nodes(dag, n, depth))
        gathered.push_back(std::move(found));
    }
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    // The filter covers the whole list, including ids from an earlier call. Exclusion also drops a
    // source or seed that was itself a start node.
    for (auto& id : gathered) {
      if (exclude && is_source_or_seed_id(id))
        continue;
      if (seen.insert(id).second)
        result.push_back(std::move(id));
    }
    gathered = std::move(result);
  }
  return cur_outs;
}

std::vector<std::vector<std::string>>
select_ancestors_and_descendants(const DiGraph& dag, const std::vector<std::string>& node_list,
                                 const std::vector<SelectionPass>& passes) {
  std::vector<std::optional<int>> up;
  std::vector<std::optional<int>> down;
  std::vector<bool> exclude;
  for (const auto& pass : passes) {
    up.push_back(pass.ancestor_depth);
    down.push_back(pass.descendant_depth);
    exclude.push_back(pass.exclude_sources);
  }
  std::vector<std::vector<std::string>> lists(passes.size());
  add_parents(dag, lists, node_list, up, exclude);
  // Reversing the child-to-parent edges makes this sweep find descendants, appended after each
  // list's ancestors.
  add_parents(foundation::reverse(dag), lists, node_list, down, exclude);
  return lists;
}

} // namespace vellumark::project
