// Column graphs written as text for comparisons in tests.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/graphs.hpp"

namespace vellumark::lineage::testing {

// One line per edge, "from > to: kinds" with the kinds sorted; lines in edge order.
inline std::vector<std::string> edge_lines(const foundation::DiGraph& g) {
  std::vector<std::string> out;
  g.for_each_edge(
      [&](const std::string& u, const std::string& v, const foundation::Json& attrs) {
        std::vector<std::string> kinds;
        for (const auto& k : attrs.at("ntype").as_array())
          kinds.push_back(k.str());
        std::sort(kinds.begin(), kinds.end());
        std::string line = u + " > " + v + ":";
        for (std::size_t i = 0; i < kinds.size(); ++i)
          line += (i ? "," : " ") + kinds[i];
        out.push_back(line);
      });
  return out;
}

} // namespace vellumark::lineage::testing
