// A small undirected graph: at most one edge per unordered pair of nodes, nodes and each node's
// neighbours in insertion order, a JSON object of attributes on every edge (one object for both
// directions).
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/digraph.hpp"

namespace vellumark::foundation {

class Graph {
public:
  // Adding an existing node keeps its place.
  void add_node(std::string_view id);
  // Adds missing end nodes; on an existing edge `attrs` are merged key by key (later wins).
  void add_edge(std::string_view u, std::string_view v, const Json& attrs = Json::object());
  // Throws NodeNotFoundError.
  void remove_node(std::string_view id);

  bool has_node(std::string_view id) const;
  bool has_edge(std::string_view u, std::string_view v) const;
  std::vector<std::string> nodes() const { return order_; }
  // Each edge once, as (earlier end in node order, later end), in node order.
  std::vector<Edge> edges() const;
  // Throws NodeNotFoundError.
  std::vector<std::string> neighbors(std::string_view id) const;
  // Throws EdgeNotFoundError.
  Json& edge_attrs(std::string_view u, std::string_view v);
  const Json& edge_attrs(std::string_view u, std::string_view v) const;

private:
  static std::string key(std::string_view u, std::string_view v);
  std::vector<std::string> order_;
  std::unordered_map<std::string, std::vector<std::string>> adjacency_;
  std::unordered_map<std::string, Json> attrs_; // by key(u, v)
};

} // namespace vellumark::foundation
