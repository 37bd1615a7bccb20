// A small directed graph whose traversal order is part of the output: nodes, successors and
// predecessors are kept in insertion order (a removed and re-added entry goes to the end), and
// every node, edge and the graph itself carry a JSON object of attributes. An edge also carries
// a small label whose meaning is its caller's (the column graph keeps its usage kinds there):
// large graphs then need no JSON per edge.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/json_value.hpp"
#include "foundation/ordered_map.hpp"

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
  // Copies and merges treat a label like one more attribute: 0 is "none", and any other value
  // replaces the one an edge has.
  using Label = std::uint32_t;

  DiGraph() : graph_attrs_(Json::object()) {}

  // Adding an existing node keeps its place and merges `attrs` into its attributes (null or
  // an empty object: none).
  void add_node(std::string_view id, const Json& attrs = {});
  // Adds missing end nodes; on an existing edge `attrs` are merged key by key (later wins).
  void add_edge(std::string_view u, std::string_view v, const Json& attrs = {}, Label label = 0);
  // Both throw NodeNotFoundError / EdgeNotFoundError.
  void remove_node(std::string_view id);
  void remove_edge(std::string_view u, std::string_view v);
  // Names that are not nodes are skipped.
  void remove_nodes(const std::vector<std::string>& ids);

  bool has_node(std::string_view id) const;
  bool has_edge(std::string_view u, std::string_view v) const;
  std::size_t number_of_nodes() const { return live_nodes_; }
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
        f(data.id, attrs_or_empty(data.attrs));
    }
  }
  template <class F> void for_each_edge(F&& f) const {
    for_each_edge_slot(
        [&](Slot u, Slot v, const Json& attrs, Label) { f(slots_[u].id, slots_[v].id, attrs); });
  }

  // Cheap traversal without copying names: slots are stable for the life of a node, and their
  // order is the node order.
  using Slot = std::size_t;
  Slot slot_of(std::string_view id) const; // throws NodeNotFoundError
  std::optional<Slot> find_slot(std::string_view id) const;
  const std::string& name_of(Slot slot) const { return slots_[slot].id; }
  // One past the largest slot; removed nodes leave holes.
  std::size_t slot_count() const { return slots_.size(); }
  bool is_live(Slot slot) const { return slots_[slot].live; }
  // Successor and predecessor slots in insertion order.
  std::vector<Slot> successor_slots(Slot slot) const;
  std::vector<Slot> predecessor_slots(Slot slot) const;
  std::vector<Slot> node_slots() const;
  bool has_successors(Slot slot) const { return slots_[slot].succ.size() != 0; }
  bool has_predecessors(Slot slot) const { return slots_[slot].pred.size() != 0; }

  // The slot of `id`, added as a node without attributes when missing.
  Slot add_node_slot(std::string_view id);
  // Adds u -> v with `label`, or sets the label of the existing edge (0 keeps it).
  void add_edge(Slot u, Slot v, Label label);
  // The label of u -> v; nullptr when there is no such edge.
  Label* find_edge_label(Slot u, Slot v);
  const Label* find_edge_label(Slot u, Slot v) const;
  void remove_node(Slot slot);
  void remove_edge(Slot u, Slot v); // throws EdgeNotFoundError

  // Edges (tail slot, head slot, attributes, label) in edge order.
  template <class F> void for_each_edge_slot(F&& f) const {
    for (Slot u = 0; u < slots_.size(); ++u) {
      if (!slots_[u].live)
        continue;
      slots_[u].succ.for_each([&](Slot v, const EdgeValue& value) {
        f(u, v, attrs_or_empty(value.attrs), value.label);
      });
    }
  }

private:
  // Successors and predecessors of a node by slot, in insertion order.
  template <class Value> using Adjacency = OrderedMap<Slot, Value, IdKeys>;

  struct Empty {};

  // Attributes stay absent until something is set: most edges never have any.
  struct EdgeValue {
    std::unique_ptr<Json> attrs;
    Label label = 0;
    EdgeValue() = default;
    EdgeValue(std::unique_ptr<Json> a, Label l) : attrs(std::move(a)), label(l) {}
    EdgeValue(const EdgeValue& other)
        : attrs(other.attrs ? std::make_unique<Json>(*other.attrs) : nullptr), label(other.label) {}
    EdgeValue& operator=(const EdgeValue& other) {
      if (this != &other)
        *this = EdgeValue(other);
      return *this;
    }
    EdgeValue(EdgeValue&&) noexcept = default;
    EdgeValue& operator=(EdgeValue&&) noexcept = default;
  };

  static const Json& attrs_or_empty(const Json& attrs) {
    return attrs.is_null() ? empty_attrs() : attrs;
  }
  static const Json& attrs_or_empty(const std::unique_ptr<Json>& attrs) {
    return attrs ? *attrs : empty_attrs();
  }
  static const Json& empty_attrs();

  struct NodeData {
    std::string id;
    Json attrs;
    Adjacency<EdgeValue> succ;
    Adjacency<Empty> pred;
    bool live = true;
    std::size_t hash = 0; // of id, kept for the name index
  };

  Slot ensure_node(std::string_view id);
  const NodeData& node(std::string_view id) const;
  [[noreturn]] static void missing_node(std::string_view id);
  [[noreturn]] static void missing_edge(std::string_view u, std::string_view v);

  // Where a name is or would go in the name index, and its slot when it is there.
  struct Probe {
    std::size_t position;
    std::optional<Slot> slot;
  };
  static std::size_t name_hash(std::string_view id) { return std::hash<std::string_view>{}(id); }
  Probe probe(std::string_view id, std::size_t hash) const; // names_ must not be empty
  std::optional<Slot> lookup(std::string_view id) const;
  void grow_names();
  void erase_name(Slot slot);

  std::vector<NodeData> slots_;
  // Live node names by open addressing with linear probing: slot + 1, 0 for a free place. The
  // names themselves live in the slots only.
  std::vector<std::uint32_t> names_;
  std::size_t live_nodes_ = 0;
  std::size_t edge_count_ = 0;
  Json graph_attrs_;
};

} // namespace vellumark::foundation
