/*
 * Graph algorithms over DiGraph. They cover copies that reverse, filter, rename, merge or sort a
 * graph; breadth- and depth-first traversals; topological orders and cycle search; JSON export;
 * removing a node while reconnecting its neighbours; and pushing an edge label down to
 * descendants. Traversals work on slots, turning them into names with name_of only for output.
 * Depth-first searches use an explicit stack of frames, each holding its own copy of a node's
 * successors and a cursor into it, so deep graphs need no recursion.
 * filter_and_apply_label_to_descendants chains descendants, a generation-ordered Kahn sort and
 * dfs_tree_edges.
 */
#include "foundation/graphs.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <queue>
#include <set>
#include <string_view>
#include <unordered_set>

namespace vellumark::foundation {

namespace {

using Slot = DiGraph::Slot;

// Sets each of `from`'s graph keys on `into`; keys only `into` has stay, and on a shared key
// `from` wins, which compose relies on when it copies `a` and then `b`.
void copy_graph_attrs(DiGraph& into, const DiGraph& from) {
  for (const auto& [key, value] : from.graph_attrs().as_object()) {
    into.graph_attrs().set(key, value);
  }
}

} // namespace

// All nodes are added before any edge, so `h` keeps g's node order; each edge is re-added with its
// head and tail swapped, with the same attributes and label.
DiGraph reverse(const DiGraph& g) {
  DiGraph h;
  copy_graph_attrs(h, g);
  g.for_each_node([&](const std::string& n, const Json& attrs) { h.add_node(n, attrs); });
  g.for_each_edge_slot([&](Slot u, Slot v, const Json& attrs, DiGraph::Label label) {
    h.add_edge(g.name_of(v), g.name_of(u), attrs, label);
  });
  return h;
}

DiGraph subgraph(const DiGraph& g, const std::vector<std::string>& ids) {
  // The views point into `ids`, which outlives this call. Names in `ids` that g lacks add nothing,
  // since only g's own nodes are visited.
  std::unordered_set<std::string_view> keep;
  for (const auto& id : ids)
    keep.insert(id);
  DiGraph h;
  copy_graph_attrs(h, g);
  g.for_each_node([&](const std::string& n, const Json& attrs) {
    if (keep.count(n))
      h.add_node(n, attrs);
  });
  g.for_each_edge_slot([&](Slot u, Slot v, const Json& attrs, DiGraph::Label label) {
    if (keep.count(g.name_of(u)) && keep.count(g.name_of(v)))
      h.add_edge(g.name_of(u), g.name_of(v), attrs, label);
  });
  return h;
}

DiGraph relabel(const DiGraph& g, const std::unordered_map<std::string, std::string>& mapping) {
  const auto renamed = [&](const std::string& name) -> const std::string& {
    const auto it = mapping.find(name);
    return it == mapping.end() ? name : it->second;
  };
  DiGraph h;
  // The first pass adds bare nodes only, so a merged name takes the place of the first node that
  // maps to it; the second pass then fills in the attributes.
  g.for_each_node([&](const std::string& n, const Json&) { h.add_node(renamed(n)); });
  // Merged nodes take the attributes of the last of them, whole.
  g.for_each_node(
      [&](const std::string& n, const Json& attrs) { h.node_attrs(renamed(n)) = attrs; });
  g.for_each_edge_slot([&](Slot u, Slot v, const Json& attrs, DiGraph::Label label) {
    h.add_edge(renamed(g.name_of(u)), renamed(g.name_of(v)), attrs, label);
  });
  copy_graph_attrs(h, g);
  return h;
}

DiGraph compose(const DiGraph& a, const DiGraph& b) {
  DiGraph r;
  copy_graph_attrs(r, a);
  copy_graph_attrs(r, b);
  // All nodes of both graphs go in before any edge, so a node that only an edge of `b` names still
  // keeps its place in the order of `b`.
  for (const DiGraph* g : {&a, &b}) {
    g->for_each_node([&](const std::string& n, const Json& attrs) { r.add_node(n, attrs); });
  }
  for (const DiGraph* g : {&a, &b}) {
    g->for_each_edge_slot([&](Slot u, Slot v, const Json& attrs, DiGraph::Label label) {
      r.add_edge(g->name_of(u), g->name_of(v), attrs, label);
    });
  }
  return r;
}

void compose_into(DiGraph& a, const DiGraph& b) {
  copy_graph_attrs(a, b);
  // Each name is looked up once; edges then go by slot.
  std::vector<Slot> slot_in_a(b.slot_count());
  // The i-th node that for_each_node visits is paired with b_slots[i], so this relies on
  // node_slots listing slots in that same order; slot_in_a maps each of b's slots to a's.
  const std::vector<Slot> b_slots = b.node_slots();
  std::size_t next = 0;
  b.for_each_node([&](const std::string& n, const Json& attrs) {
    const Slot in_a = a.add_node_slot(n);
    // Bare nodes skip the named add_node, which saves a second lookup by name.
    if (!attrs.empty())
      a.add_node(n, attrs);
    slot_in_a[b_slots[next++]] = in_a;
  });
  b.for_each_edge_slot([&](Slot u, Slot v, const Json& attrs, DiGraph::Label label) {
    // Edges without attributes go by slot; edges with attributes go through the named overload
    // that carries them.
    if (attrs.empty()) {
      a.add_edge(slot_in_a[u], slot_in_a[v], label);
    } else {
      a.add_edge(b.name_of(u), b.name_of(v), attrs, label);
    }
  });
}

std::vector<std::string> descendants(const DiGraph& g, const std::string& source) {
  const Slot start = g.slot_of(source);
  // The source is marked seen before the search starts, so a cycle back to it never outputs it:
  // with a→b and b→a, descendants of a is [b].
  std::unordered_set<Slot> seen{start};
  std::deque<Slot> queue{start};
  std::vector<std::string> out;
  while (!queue.empty()) {
    const Slot u = queue.front();
    queue.pop_front();
    for (const Slot v : g.successor_slots(u)) {
      if (seen.insert(v).second) {
        out.push_back(g.name_of(v));
        queue.push_back(v);
      }
    }
  }
  return out;
}

std::vector<std::string> depth_limited_nodes(const DiGraph& g, const std::string& source,
                                             std::optional<int> depth_limit) {
  const Slot start = g.slot_of(source);
  std::vector<std::string> out{source};
  // A limit of 0 or below returns the source alone, before any successor is read.
  if (depth_limit && *depth_limit <= 0)
    return out;
  const auto expandable = [&](int depth) { return !depth_limit || depth < *depth_limit; };

  struct Frame {
    std::vector<Slot> successors;
    std::size_t next;
    int depth;
  };
  // This holds the shallowest depth met so far for each node. The source sits at 0, so no path
  // back to it is shorter, and it is never searched again.
  std::unordered_map<Slot, int> best_depth{{start, 0}};
  std::vector<Frame> stack;
  stack.push_back({g.successor_slots(start), 0, 0});
  while (!stack.empty()) {
    // `top` is not used after push_back, which may reallocate the stack; the cursor is advanced
    // first for that reason.
    Frame& top = stack.back();
    if (top.next == top.successors.size()) {
      stack.pop_back();
      continue;
    }
    const Slot v = top.successors[top.next++];
    const int depth = top.depth + 1;
    const auto it = best_depth.find(v);
    // Only a first visit adds to `out`. Example with limit 2 and edges s→a, a→b, b→c, s→b: b is
    // first met at depth 2 and not expanded; s→b then gives depth 1, so b is searched again and c
    // is added at depth 2.
    if (it == best_depth.end()) {
      best_depth.emplace(v, depth);
      out.push_back(g.name_of(v));
    } else if (depth_limit && depth < it->second) {
      // Reached again on a shorter path: what lies below may now be within the limit.
      it->second = depth;
    } else {
      // Without a limit, a node is expanded only once.
      continue;
    }
    if (expandable(depth))
      stack.push_back({g.successor_slots(v), 0, depth});
  }
  return out;
}

std::vector<Edge> dfs_tree_edges(const DiGraph& g, const std::string& source) {
  const Slot start = g.slot_of(source);
  std::unordered_set<Slot> seen{start};
  struct Frame {
    Slot node;
    std::vector<Slot> successors;
    std::size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back({start, g.successor_slots(start), 0});
  std::vector<Edge> out;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.successors.size()) {
      stack.pop_back();
      continue;
    }
    const Slot v = top.successors[top.next++];
    // A node that is already seen adds no edge, so each node reached, other than the source, gets
    // exactly one edge: the one from the frame on top when it was first met.
    if (!seen.insert(v).second)
      continue;
    out.emplace_back(g.name_of(top.node), g.name_of(v));
    stack.push_back({v, g.successor_slots(v), 0});
  }
  return out;
}

std::vector<std::string> lexicographical_topological_sort(const DiGraph& g) {
  // Only nodes with incoming edges have an entry here; a missing entry means indegree zero.
  std::unordered_map<Slot, std::size_t> indegree;
  const auto slots = g.node_slots();
  for (const Slot u : slots) {
    for (const Slot v : g.successor_slots(u))
      ++indegree[v];
  }
  using Entry = std::pair<std::string_view, Slot>;
  // std::greater makes this a min-heap, so the smallest ready name is always taken next.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> ready;
  for (const Slot u : slots) {
    if (!indegree.count(u))
      ready.emplace(g.name_of(u), u);
  }
  std::vector<std::string> order;
  order.reserve(slots.size());
  while (!ready.empty()) {
    const Slot u = ready.top().second;
    ready.pop();
    order.push_back(g.name_of(u));
    for (const Slot v : g.successor_slots(u)) {
      if (--indegree[v] == 0) {
        indegree.erase(v);
        ready.emplace(g.name_of(v), v);
      }
    }
  }
  // Nodes on a cycle, or behind one, never reach indegree zero. With a→b and b→a nothing is ever
  // ready, `order` stays empty and the call throws.
  if (order.size() != slots.size()) {
    throw NotAcyclicError("Graph contains a cycle or graph changed during iteration");
  }
  return order;
}

std::vector<Edge> find_cycle(const DiGraph& g) {
  // Active marks a node on the current depth-first path; Done marks one whose successors are all
  // searched. A Done node cannot lead back to the path.
  enum class Mark { Active, Done };
  std::unordered_map<Slot, Mark> marks;
  struct Frame {
    Slot node;
    std::vector<Slot> successors;
    std::size_t next;
  };
  for (const Slot root : g.node_slots()) {
    if (marks.count(root))
      continue;
    std::vector<Frame> stack;
    stack.push_back({root, g.successor_slots(root), 0});
    marks[root] = Mark::Active;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.successors.size()) {
        marks[top.node] = Mark::Done;
        stack.pop_back();
        continue;
      }
      const Slot v = top.successors[top.next++];
      const auto it = marks.find(v);
      if (it == marks.end()) {
        marks[v] = Mark::Active;
        stack.push_back({v, g.successor_slots(v), 0});
        continue;
      }
      if (it->second == Mark::Done)
        continue;
      // v is on the current path: the cycle runs from v down the stack and back to v.
      std::vector<Edge> cycle;
      std::size_t i = 0;
      // v's frame is somewhere on the stack because v is Active. Example: for stack [r, x, y] with
      // y→x, i is 1 and the result is x→y, y→x. A self-loop on y gives only y→y.
      while (stack[i].node != v)
        ++i;
      for (; i + 1 < stack.size(); ++i) {
        cycle.emplace_back(g.name_of(stack[i].node), g.name_of(stack[i + 1].node));
      }
      cycle.emplace_back(g.name_of(top.node), g.name_of(v));
      return cycle;
    }
  }
  throw NoCycleError("No cycle found.");
}

Json node_link_data(const DiGraph& g) {
  JsonArray nodes;
  nodes.reserve(g.number_of_nodes());
  g.for_each_node([&](const std::string& n, const Json& attrs) {
    Json record = attrs;
    record.set("id", n);
    nodes.push_back(std::move(record));
  });
  JsonArray links;
  links.reserve(g.number_of_edges());
  g.for_each_edge([&](const std::string& u, const std::string& v, const Json& attrs) {
    Json record = attrs;
    record.set("source", u);
    record.set("target", v);
    links.push_back(std::move(record));
  });
  Json out = Json::object();
  out.set("directed", true);
  out.set("multigraph", false);
  out.set("graph", g.graph_attrs());
  out.set("nodes", Json(std::move(nodes)));
  out.set("links", Json(std::move(links)));
  return out;
}

// Every item is compared with the items kept so far, so duplicates inside one list go too: [1,2,1]
// and [2,3] give [1,2,3]. Both arguments must be arrays.
Json list_union(const Json& l1, const Json& l2) {
  JsonArray out;
  for (const Json* list : {&l1, &l2}) {
    for (const auto& item : list->as_array()) {
      bool present = false;
      for (const auto& kept : out) {
        if (kept == item) {
          present = true;
          break;
        }
      }
      if (!present)
        out.push_back(item);
    }
  }
  return Json(std::move(out));
}

namespace {

// Both graph kinds: every source is linked to every target, all pairs formed before any change;
// an undirected pair (b, a) finds the edge that (a, b) made.
template <class G>
G& reconnect(G& g, const std::string& node, bool preserve_ntype,
             const std::vector<std::string>& sources, const std::vector<std::string>& targets) {
  for (const auto& s : sources) {
    for (const auto& t : targets) {
      // No self-links are made. In the undirected case, sources and targets are the same list.
      if (s == t)
        continue;
      if (!preserve_ntype) {
        if (!g.has_edge(s, t))
          g.add_edge(s, t);
        continue;
      }
      // Both joined edges must carry "ntype". The node is removed only after the loop, so these
      // lookups stay valid for every pair.
      Json merged =
          list_union(g.edge_attrs(s, node).at("ntype"), g.edge_attrs(node, t).at("ntype"));
      if (g.has_edge(s, t)) {
        // The existing edge's list comes first: s→n [x], n→t [y] and an existing s→t [y,z] give
        // [y,z,x].
        merged = list_union(g.edge_attrs(s, t).at("ntype"), merged);
      } else {
        g.add_edge(s, t);
      }
      g.edge_attrs(s, t).set("ntype", std::move(merged));
    }
  }
  g.remove_node(node);
  return g;
}

} // namespace

DiGraph& remove_node_and_reconnect(DiGraph& g, const std::string& node, bool preserve_ntype) {
  // Predecessors and successors are taken as lists before any change to g.
  return reconnect(g, node, preserve_ntype, g.predecessors(node), g.successors(node));
}

Graph& remove_node_and_reconnect(Graph& g, const std::string& node, bool preserve_ntype) {
  // The neighbours are copied before reconnect removes the node.
  const auto neighbors = g.neighbors(node);
  return reconnect(g, node, preserve_ntype, neighbors, neighbors);
}

namespace {

// Generation by generation (Kahn), each generation in node order.
std::vector<std::string> topological_generations_order(const DiGraph& g) {
  std::unordered_map<Slot, std::size_t> indegree;
  const auto slots = g.node_slots();
  for (const Slot u : slots) {
    for (const Slot v : g.successor_slots(u))
      ++indegree[v];
  }
  std::vector<Slot> generation;
  for (const Slot u : slots) {
    if (!indegree.count(u))
      generation.push_back(u);
  }
  std::vector<std::string> order;
  while (!generation.empty()) {
    std::vector<Slot> next;
    for (const Slot u : generation) {
      order.push_back(g.name_of(u));
      for (const Slot v : g.successor_slots(u)) {
        if (--indegree[v] == 0)
          next.push_back(v);
      }
    }
    generation = std::move(next);
  }
  // The same check as in lexicographical_topological_sort: a node left out means a cycle.
  if (order.size() != slots.size()) {
    throw NotAcyclicError("Graph contains a cycle or graph changed during iteration");
  }
  return order;
}

} // namespace

DiGraph filter_and_apply_label_to_descendants(const DiGraph& g_orig,
                                              const std::vector<std::string>& nodes,
                                              const std::string& label) {
  // The start nodes and everything reachable from them; all other nodes are dropped from the copy.
  std::unordered_set<std::string> include;
  for (const auto& n : nodes) {
    for (auto& d : descendants(g_orig, n))
      include.insert(std::move(d));
    include.insert(n);
  }
  DiGraph g = g_orig;
  std::vector<std::string> drop;
  for (const auto& n : g.nodes()) {
    if (!include.count(n))
      drop.push_back(n);
  }
  g.remove_nodes(drop);

  // An edge already reached by an earlier push is not used as the source of a push of its own. A
  // later push whose tree contains it can still overwrite its value.
  std::set<Edge> visited;
  // The generation order handles upstream edges before the edges below them.
  for (const auto& u : topological_generations_order(g)) {
    for (const auto& v : g.successors(u)) {
      if (visited.count({u, v}))
        continue;
      const Json* value = g.edge_attrs(u, v).find(label);
      if (value == nullptr || value->is_null())
        continue;
      // Copied because `value` points into g's edge storage, which the writes below change.
      const Json carried = *value;
      for (const auto& edge : dfs_tree_edges(g, v)) {
        visited.insert(edge);
        g.edge_attrs(edge.first, edge.second).set(label, carried);
      }
    }
  }
  // Each edge with the key, null values included, sets it on its head node; when a node has
  // several such incoming edges, the last one in edges() order wins.
  for (const auto& [u, v] : g.edges()) {
    if (const Json* value = g.edge_attrs(u, v).find(label)) {
      g.node_attrs(v).set(label, *value);
    }
  }
  return g;
}

DiGraph sort_graph_alphabetically(const DiGraph& g) {
  auto names = g.nodes();
  // std::sort on strings compares them byte by byte.
  std::sort(names.begin(), names.end());
  DiGraph h;
  copy_graph_attrs(h, g);
  for (const auto& n : names)
    h.add_node(n, g.node_attrs(n));
  g.for_each_edge_slot([&](Slot u, Slot v, const Json& attrs, DiGraph::Label label) {
    h.add_edge(g.name_of(u), g.name_of(v), attrs, label);
  });
  return h;
}

} // namespace vellumark::foundation
