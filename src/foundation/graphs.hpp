// Operations on the model graph and the column graph. Every traversal takes nodes and
// successors in insertion order, so results that reach the output are reproducible.
#pragma once
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/digraph.hpp"
#include "foundation/json_value.hpp"
#include "foundation/undirected_graph.hpp"

namespace vellumark::foundation {

// Thrown by lexicographical_topological_sort on a graph with a cycle.
class NotAcyclicError : public GraphError {
public:
  using GraphError::GraphError;
};

// Thrown by find_cycle on an acyclic graph.
class NoCycleError : public GraphError {
public:
  using GraphError::GraphError;
};

// Copies. Node order is kept; edges are added in the source graph's edge order.
DiGraph reverse(const DiGraph& g);
// The nodes of `g` that are in `ids` (in g's order) and the edges of `g` between them.
DiGraph subgraph(const DiGraph& g, const std::vector<std::string>& ids);
// Nodes renamed through `mapping` (absent names stay). Nodes that get the same name merge at
// the first one's place; on edges that fall together the later edge's attributes win per key.
DiGraph relabel(const DiGraph& g, const std::unordered_map<std::string, std::string>& mapping);
// The nodes of `a`, then those of `b` that `a` lacks; the edges of both, `b` updating `a`.
DiGraph compose(const DiGraph& a, const DiGraph& b);

// compose(a, b) done in place on `a`, without copying `a`: the same nodes, edges, attributes,
// node order and successor order; only the order of predecessors may differ (a's stay first).
void compose_into(DiGraph& a, const DiGraph& b);

// Every node reachable from `source`, `source` excluded, in breadth-first order.
std::vector<std::string> descendants(const DiGraph& g, const std::string& source);

// `source` first, then every node within `depth_limit` edges of it (all reachable ones without
// a limit) in depth-first preorder. A node first met on a longer path is searched again when a
// shorter one turns up, so nothing within the limit is missed. A limit of 0 or below gives the
// source alone.
std::vector<std::string> depth_limited_nodes(const DiGraph& g, const std::string& source,
                                             std::optional<int> depth_limit);

// Edges by which a depth-first search from `source` first reaches each node.
std::vector<Edge> dfs_tree_edges(const DiGraph& g, const std::string& source);

// Kahn's order where, among the nodes that may come next, the smallest name (byte order, which
// is code-point order for UTF-8) comes first. Throws NotAcyclicError on a cycle.
std::vector<std::string> lexicographical_topological_sort(const DiGraph& g);

// The edges of one directed cycle, in order along it: the first that a depth-first search over
// the nodes in order meets. Throws NoCycleError when there is none.
std::vector<Edge> find_cycle(const DiGraph& g);

// {"directed", "multigraph", "graph", "nodes": [{attrs..., "id"}], "links": [{attrs...,
// "source", "target"}]} in node and edge order.
Json node_link_data(const DiGraph& g);

// The distinct elements of both lists in the order first met.
Json list_union(const Json& l1, const Json& l2);

// Takes `node` out and links each predecessor to each successor (no self links). With
// `preserve_ntype` the "ntype" lists of the joined edges are merged into the new or existing
// edge; an edge without "ntype" throws JsonKeyError. Returns `g`.
DiGraph& remove_node_and_reconnect(DiGraph& g, const std::string& node,
                                   bool preserve_ntype = false);
// The same on an undirected graph: every two distinct neighbours of `node` are linked.
Graph& remove_node_and_reconnect(Graph& g, const std::string& node, bool preserve_ntype = false);

// A copy of `g_orig` cut down to `nodes` and their descendants, where each edge's value under
// `label` is pushed down the depth-first tree below it and then onto the edges' head nodes.
DiGraph filter_and_apply_label_to_descendants(const DiGraph& g_orig,
                                              const std::vector<std::string>& nodes,
                                              const std::string& label);

// A copy with the nodes in ascending name order and the same edges.
DiGraph sort_graph_alphabetically(const DiGraph& g);

} // namespace vellumark::foundation
