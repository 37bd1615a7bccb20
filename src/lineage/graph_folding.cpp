/*
 * Folds one model's column graph down to edges between relation columns. fold_intermediate_columns
 * first drops nodes whose name has no dot. It then orders the dotted names without the placeholder
 * marker topologically, with ties broken by name, and removes them one at a time, linking each
 * predecessor to each successor under the union of both edges' usage kinds. A cycle stops the
 * folding, and its edges go back to fold_model_graph, which turns them into a CycleError record.
 * Otherwise keep_admitted_kinds trims every label to the filter, and the result is composed into
 * the shared column graph.
 */
#include "lineage/graph_folding.hpp"

#include <functional>
#include <queue>

#include "foundation/graphs.hpp"
#include "foundation/python_text.hpp"

namespace vellumark::lineage {

using foundation::DiGraph;
using foundation::Edge;
using foundation::Json;

namespace {

using Slot = DiGraph::Slot;

// Callers pass only pairs that are edges of `g`, since the found label pointer is dereferenced as
// it is.
UsageKinds kinds_of(const DiGraph& g, Slot u, Slot v) {
  return UsageKinds::from_bits(*g.find_edge_label(u, v));
}

// lexicographical_topological_sort of the subgraph induced by `members`, without building it;
// nullopt on a cycle.
std::optional<std::vector<Slot>> lexicographic_order(const DiGraph& g,
                                                     const std::vector<Slot>& members) {
  // Flags are indexed by slot and sized to slot_count, so any slot of `g` can be looked up, member
  // or not.
  std::vector<char> member(g.slot_count(), 0);
  for (const Slot s : members)
    member[s] = 1;
  // Only edges between members are counted, so a predecessor outside `members` never holds a node
  // back.
  std::vector<std::size_t> indegree(g.slot_count(), 0);
  for (const Slot u : members)
    for (const Slot v : g.successor_slots(u))
      if (member[v])
        ++indegree[v];
  using Entry = std::pair<std::string_view, Slot>;
  // A min-heap on (name, slot): the smallest ready name leaves first, so with "b.x" and "a.y" both
  // ready, "a.y" comes out before "b.x".
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> ready;
  for (const Slot u : members)
    if (indegree[u] == 0)
      ready.emplace(g.name_of(u), u);
  std::vector<Slot> order;
  order.reserve(members.size());
  while (!ready.empty()) {
    const Slot u = ready.top().second;
    ready.pop();
    order.push_back(u);
    for (const Slot v : g.successor_slots(u))
      if (member[v] && --indegree[v] == 0)
        ready.emplace(g.name_of(v), v);
  }
  // Nodes on a cycle never reach indegree zero, so fewer come out than went in.
  if (order.size() != members.size())
    return std::nullopt;
  return order;
}

// remove_node_and_reconnect with preserve_ntype, on the kinds kept in the edge labels.
void remove_and_reconnect(DiGraph& g, Slot node) {
  // The neighbour lists are copied because the node's edges are read while new edges are added and
  // are dropped at the end.
  const std::vector<Slot> sources = g.predecessor_slots(node);
  const std::vector<Slot> targets = g.successor_slots(node);
  for (const Slot s : sources) {
    const UsageKinds in = kinds_of(g, s, node);
    for (const Slot t : targets) {
      // A column that both feeds the node and is fed by it gets no self edge.
      if (s == t)
        continue;
      // An incoming {select} and an outgoing {filter} give {select, filter}, and an edge already
      // there absorbs that union.
      const UsageKinds merged = in.united(kinds_of(g, node, t));
      if (DiGraph::Label* existing = g.find_edge_label(s, t))
        *existing = UsageKinds::from_bits(*existing).united(merged).bits();
      else
        g.add_edge(s, t, merged.bits());
    }
  }
  g.remove_node(node);
}

} // namespace

std::optional<std::vector<Edge>> fold_intermediate_columns(DiGraph& g) {
  std::vector<Slot> unqualified;
  std::vector<Slot> intermediate;
  // No dot means unqualified, a dot without the marker means intermediate, and a dot with the
  // marker keeps the node as a project relation column.
  for (const Slot s : g.node_slots()) {
    const std::string& name = g.name_of(s);
    if (name.find('.') == std::string::npos)
      unqualified.push_back(s);
    else if (name.find(PLACEHOLDER_MARKER) == std::string::npos)
      intermediate.push_back(s);
  }
  // An unqualified column cannot be traced to a relation: nothing is linked past it.
  for (const Slot s : unqualified)
    g.remove_node(s);
  const auto order = lexicographic_order(g, intermediate);
  if (!order) {
    std::vector<std::string> names;
    for (const Slot s : intermediate)
      names.push_back(g.name_of(s));
    // The cycle is searched only among intermediate columns, the nodes the ordering failed on.
    return foundation::find_cycle(foundation::subgraph(g, names));
  }
  for (const Slot node : *order)
    remove_and_reconnect(g, node);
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
  struct Kept {
    Slot u;
    Slot v;
    UsageKinds kinds;
  };
  std::vector<Kept> edges;
  g.for_each_edge_slot([&](Slot u, Slot v, const Json&, DiGraph::Label label) {
    edges.push_back({u, v, filter.admitted(UsageKinds::from_bits(label))});
  });
  std::vector<Slot> touched;
  for (const auto& [u, v, kinds] : edges) {
    if (kinds.empty()) {
      g.remove_edge(u, v);
      touched.push_back(u);
      touched.push_back(v);
    } else {
      *g.find_edge_label(u, v) = kinds.bits();
    }
  }
  for (const Slot node : touched)
    if (g.is_live(node) && !g.has_successors(node) && !g.has_predecessors(node))
      g.remove_node(node);
}

std::optional<foundation::VellumarkCliError> fold_model_graph(DiGraph& g, DiGraph& col_graph,
                                                              const ModelFolding& model) {
  // The filter is applied only after folding, so each label is first the union over its whole
  // path.
  auto cycle = fold_intermediate_columns(g);
  if (!cycle) {
    keep_admitted_kinds(g, model.filter);
    foundation::compose_into(col_graph, g);
    return std::nullopt;
  }
  // compose_into is never reached here, so a cycle leaves `col_graph` untouched.
  foundation::VellumarkCliError error{model.node_id, foundation::VellumarkErrorType::CYCLE_ERROR,
                                      cycle_message(*cycle), model.dialect};
  error.attach_context(model.compiled_sql, {}, /*format_sql=*/false);
  return error;
}

} // namespace vellumark::lineage
