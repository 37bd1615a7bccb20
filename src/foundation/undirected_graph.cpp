/*
 * Keeps an undirected graph in three structures that must agree. order_ holds node ids in
 * insertion order, adjacency_ maps each id to its neighbours in the order edges were added, and
 * attrs_ holds one attribute object per edge under a key that is the same for both directions.
 * add_edge and remove_node update all three together.
 */
#include "foundation/undirected_graph.hpp"

#include <algorithm>

namespace vellumark::foundation {

// The smaller id goes first, so key("b", "a") equals key("a", "b"). The NUL byte keeps ("ab", "c")
// apart from ("a", "bc").
std::string Graph::key(std::string_view u, std::string_view v) {
  if (v < u)
    std::swap(u, v);
  std::string out(u);
  out += '\0';
  out += v;
  return out;
}

void Graph::add_node(std::string_view id) {
  if (adjacency_.emplace(std::string(id), std::vector<std::string>()).second)
    order_.emplace_back(id);
}

void Graph::add_edge(std::string_view u, std::string_view v, const Json& attrs) {
  add_node(u);
  add_node(v);
  auto [at, added] = attrs_.emplace(key(u, v), Json::object());
  // Neighbour lists grow only for a new edge, so a repeated edge lists no neighbour twice, and a
  // self-loop lists its node once.
  if (added) {
    adjacency_.at(std::string(u)).emplace_back(v);
    if (u != v)
      adjacency_.at(std::string(v)).emplace_back(u);
  }
  for (const auto& [name, value] : attrs.as_object())
    at->second.set(name, value);
}

void Graph::remove_node(std::string_view id) {
  const auto node = adjacency_.find(std::string(id));
  if (node == adjacency_.end())
    throw NodeNotFoundError("The node " + std::string(id) + " is not in the graph.");
  // Each edge is dropped from attrs_ and from the other end's list. A self-loop needs no list
  // edit, because the node's own list is erased next.
  for (const std::string& other : node->second) {
    attrs_.erase(key(id, other));
    if (other != id) {
      auto& list = adjacency_.at(other);
      list.erase(std::find(list.begin(), list.end(), id));
    }
  }
  adjacency_.erase(node);
  order_.erase(std::find(order_.begin(), order_.end(), id));
}

bool Graph::has_node(std::string_view id) const {
  return adjacency_.count(std::string(id)) != 0;
}

bool Graph::has_edge(std::string_view u, std::string_view v) const {
  return attrs_.count(key(u, v)) != 0;
}

std::vector<Edge> Graph::edges() const {
  std::vector<Edge> out;
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < order_.size(); ++i)
    position.emplace(order_[i], i);
  for (const std::string& u : order_) {
    for (const std::string& v : adjacency_.at(u)) {
      // The "<=" keeps one direction of each edge, self-loops included. With nodes a then b, an
      // edge added as (b, a) is listed as (a, b).
      if (position.at(u) <= position.at(v))
        out.emplace_back(u, v);
    }
  }
  return out;
}

std::vector<std::string> Graph::neighbors(std::string_view id) const {
  const auto node = adjacency_.find(std::string(id));
  if (node == adjacency_.end())
    throw NodeNotFoundError("The node " + std::string(id) + " is not in the graph.");
  return node->second;
}

Json& Graph::edge_attrs(std::string_view u, std::string_view v) {
  const auto found = attrs_.find(key(u, v));
  if (found == attrs_.end())
    throw EdgeNotFoundError("The edge " + std::string(u) + "-" + std::string(v) +
                            " is not in the graph.");
  return found->second;
}

const Json& Graph::edge_attrs(std::string_view u, std::string_view v) const {
  return const_cast<Graph*>(this)->edge_attrs(u, v);
}

} // namespace vellumark::foundation
