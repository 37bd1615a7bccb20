// Column graphs built edge by edge and written as text for comparisons in tests.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include <initializer_list>
#include <string_view>

#include "foundation/graphs.hpp"
#include "lineage/usage_kinds.hpp"

namespace vellumark::lineage::testing {

// The kinds' texts in their order.
inline std::vector<std::string> kind_texts(UsageKinds kinds) {
  std::vector<std::string> out;
  kinds.for_each([&](Usage u) { out.emplace_back(usage_text(u)); });
  return out;
}

// Kinds from their texts, in this order.
inline UsageKinds kinds_from(std::initializer_list<std::string_view> texts) {
  UsageKinds out;
  for (std::string_view text : texts)
    for (const UsageKind& kind : USAGE_KINDS)
      if (kind.text == text)
        out = out.united(kind.usage);
  return out;
}

// Adds from -> to with `kinds`, or replaces the kinds of the existing edge (a column graph
// edge's kinds live in its label).
inline void add_kinds_edge(foundation::DiGraph& g, std::string_view from, std::string_view to,
                           UsageKinds kinds) {
  const foundation::DiGraph::Slot from_slot = g.add_node_slot(from);
  g.add_edge(from_slot, g.add_node_slot(to), kinds.bits());
}

// The kinds of the edge from -> to; throws EdgeNotFoundError when there is none.
inline UsageKinds edge_kinds(const foundation::DiGraph& g, std::string_view from,
                             std::string_view to) {
  const foundation::DiGraph::Label* label = g.find_edge_label(g.slot_of(from), g.slot_of(to));
  if (label == nullptr)
    throw foundation::EdgeNotFoundError("The edge " + std::string(from) + "-" + std::string(to) +
                                        " is not in the graph.");
  return UsageKinds::from_bits(*label);
}

// One line per edge, "from > to: kinds" with the kinds sorted; lines in edge order.
inline std::vector<std::string> edge_lines(const foundation::DiGraph& g) {
  std::vector<std::string> out;
  g.for_each_edge_slot([&](foundation::DiGraph::Slot u, foundation::DiGraph::Slot v,
                           const foundation::Json&, foundation::DiGraph::Label label) {
    std::vector<std::string> kinds = kind_texts(UsageKinds::from_bits(label));
    std::sort(kinds.begin(), kinds.end());
    std::string line = g.name_of(u) + " > " + g.name_of(v) + ":";
    for (std::size_t i = 0; i < kinds.size(); ++i)
      line += (i ? "," : " ") + kinds[i];
    out.push_back(line);
  });
  return out;
}

} // namespace vellumark::lineage::testing
