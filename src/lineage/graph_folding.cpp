#include "lineage/graph_folding.hpp"

#include "foundation/graphs.hpp"
#include "foundation/python_text.hpp"

namespace vellumark::lineage {

using foundation::DiGraph;
using foundation::Edge;
using foundation::Json;

std::optional<std::vector<Edge>> fold_intermediate_columns(DiGraph& g) {
  std::vector<std::string> unqualified;
  std::vector<std::string> intermediate;
  for (auto& name : g.nodes()) {
    if (name.find('.') == std::string::npos)
      unqualified.push_back(std::move(name));
    else if (name.find(PLACEHOLDER_MARKER) == std::string::npos)
      intermediate.push_back(std::move(name));
  }
  // An unqualified column cannot be traced to a relation: nothing is linked past it.
  g.remove_nodes(unqualified);
  const DiGraph subgraph_to_remove = foundation::subgraph(g, intermediate);
  std::vector<std::string> order;
  try {
    order = foundation::lexicographical_topological_sort(subgraph_to_remove);
  } catch (const foundation::NotAcyclicError&) {
    return foundation::find_cycle(subgraph_to_remove);
  }
  for (const auto& node : order)
    foundation::remove_node_and_reconnect(g, node, /*preserve_ntype=*/true);
  return std::nullopt;
}

std::string cycle_message(const std::vector<Edge>& cycle) {
  std::string out = "Cycle detected: [";
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += '(' + foundation::quoted_text_literal(cycle[i].first) + ", " +
           foundation::quoted_text_literal(cycle[i].second) + ')';
  }
  out += ']';
  return out;
}

void keep_admitted_kinds(DiGraph& g, const LineageFilter& filter) {
  if (filter.admits_all())
    return;
  std::vector<Edge> dropped;
  std::vector<std::string> touched;
  for (const auto& [u, v] : g.edges()) {
    Json& attrs = g.edge_attrs(u, v);
    Json kept = Json::array();
    if (const Json* kinds = attrs.find("ntype"); kinds != nullptr && kinds->is_array()) {
      for (const Json& kind : kinds->as_array())
        if (kind.is_string() && filter.admits(kind.as_string()))
          kept.push_back(kind);
    }
    if (kept.as_array().empty()) {
      dropped.emplace_back(u, v);
      touched.push_back(u);
      touched.push_back(v);
    } else {
      attrs.set("ntype", std::move(kept));
    }
  }
  for (const auto& [u, v] : dropped)
    g.remove_edge(u, v);
  std::vector<std::string> lone;
  for (const std::string& node : touched)
    if (g.has_node(node) && g.successors(node).empty() && g.predecessors(node).empty())
      lone.push_back(node);
  g.remove_nodes(lone);
}

std::optional<foundation::VellumarkCliError>
fold_model_graph(DiGraph& g, DiGraph& col_graph, const ModelFolding& model) {
  auto cycle = fold_intermediate_columns(g);
  if (!cycle) {
    keep_admitted_kinds(g, model.filter);
    foundation::compose_into(col_graph, g);
    return std::nullopt;
  }
  foundation::VellumarkCliError error{model.node_id, foundation::VellumarkErrorType::CYCLE_ERROR,
                                      cycle_message(*cycle), model.dialect};
  error.attach_context(model.compiled_sql, {}, /*format_sql=*/false);
  return error;
}

} // namespace vellumark::lineage
