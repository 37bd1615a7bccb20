// A small directed graph whose traversal order is part of the output: nodes, successors and
// predecessors are kept in insertion order (a removed and re-added entry goes to the end), and
// every node, edge and the graph itself carry a JSON object of attributes.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/json_value.hpp"

namespace vellumark::foundation {

class GraphError : public VellumarkError {
public:
  using VellumarkError::VellumarkError;
};

class NodeNotFoundError : public GraphError {
public:
  using GraphError::GraphError;
};

class EdgeNotFoundError : public GraphError {
public:
  using GraphError::GraphError;
};

using Edge = std::pair<std::string, std::string>;

class DiGraph {
public:
  DiGraph() : graph_attrs_(Json::object()) {}

  // Adding an existing node keeps its place and merges `attrs` into its attributes.
  void add_node(std::string_view id, const Json& attrs = Json::object());
  // Adds missing end nodes; on an existing edge `attrs` are merged key by key (later wins).
  void add_edge(std::string_view u, std::string_view v, const Json& attrs = Json::object());
  // Both throw NodeNotFoundError / EdgeNotFoundError.
  void remove_node(std::string_view id);
  void remove_edge(std::string_view u, std::string_view v);
  // Names that are not nodes are skipped.
  void remove_nodes(const std::vector<std::string>& ids);

  bool has_node(std::string_view id) const;
  bool has_edge(std::string_view u, std::string_view v) const;
  std::size_t number_of_nodes() const { return index_.size(); }
  std::size_t number_of_edges() const { return edge_count_; }

  std::vector<std::string> nodes() const;
  // Edge order: tails in node order, then each tail's successors in insertion order.
  std::vector<Edge> edges() const;
  std::vector<std::string> successors(std::string_view id) const;
  std::vector<std::string> predecessors(std::string_view id) const;

  Json& node_attrs(std::string_view id);
  const Json& node_attrs(std::string_view id) const;
  Json& edge_attrs(std::string_view u, std::string_view v);
  const Json& edge_attrs(std::string_view u, std::string_view v) const;
  Json& graph_attrs() { return graph_attrs_; }
  const Json& graph_attrs() const { return graph_attrs_; }

  // Visits nodes (name, attributes) and edges (tail, head, attributes) in order without copying.
  template <class F> void for_each_node(F&& f) const {
    for (const auto& data : slots_) {
      if (data.live)
        f(data.id, data.attrs);
    }
  }
  template <class F> void for_each_edge(F&& f) const {
    for (const auto& data : slots_) {
      if (!data.live)
        continue;
      data.succ.for_each([&](Slot v, const Json& attrs) { f(data.id, slots_[v].id, attrs); });
    }
  }

  // Cheap traversal without copying names: slots are stable for the life of a node.
  using Slot = std::size_t;
  Slot slot_of(std::string_view id) const; // throws NodeNotFoundError
  const std::string& name_of(Slot slot) const { return slots_[slot].id; }
  // Successor slots in insertion order.
  std::vector<Slot> successor_slots(Slot slot) const;
  std::vector<Slot> node_slots() const;

private:
  // Insertion-ordered map from a node slot to a value, with amortised O(1) lookup and erase.
  template <class Value> class Adjacency {
  public:
    Value* find(Slot key);
    const Value* find(Slot key) const;
    Value& insert(Slot key, Value value); // key must be absent
    void erase(Slot key);
    template <class F> void for_each(F&& f) const {
      for (const auto& entry : entries_) {
        if (entry.live)
          f(entry.key, entry.value);
      }
    }
    std::vector<Slot> keys() const;

  private:
    // Most nodes have a handful of neighbours: a scan beats hashing until the list grows.
    static constexpr std::size_t INDEX_THRESHOLD = 16;
    struct Entry {
      Slot key;
      Value value;
      bool live;
    };
    std::optional<std::size_t> locate(Slot key) const;
    void compact();
    void rebuild_index();
    std::vector<Entry> entries_;
    std::size_t live_ = 0;
    bool indexed_ = false;
    std::unordered_map<Slot, std::size_t> position_;
  };

  struct Empty {};

  struct NodeData {
    std::string id;
    Json attrs;
    Adjacency<Json> succ;
    Adjacency<Empty> pred;
    bool live = true;
  };

  Slot ensure_node(std::string_view id);
  const NodeData& node(std::string_view id) const;
  [[noreturn]] static void missing_node(std::string_view id);
  [[noreturn]] static void missing_edge(std::string_view u, std::string_view v);

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  std::vector<NodeData> slots_;
  std::unordered_map<std::string, Slot, NameHash, std::equal_to<>> index_;
  std::size_t edge_count_ = 0;
  Json graph_attrs_;
};

} // namespace vellumark::foundation
