/*
 * Stores a directed graph with node data in slots_, indexed by Slot. Removal marks a slot dead,
 * and new nodes are always appended, so a removed slot is never reused. names_ is a linear-probing
 * hash table of slot+1 (0 meaning empty) that maps an id to its slot. Each node keeps a successor
 * map with edge attributes and label, and a predecessor map for membership. edge_count_ and
 * live_nodes_ must change with every insertion and removal. Id-based methods resolve names through
 * lookup first; Slot-based ones index directly.
 */
#include "foundation/digraph.hpp"

#include <algorithm>
#include <optional>

namespace vellumark::foundation {

namespace {

// Python's dict.update on attribute objects; `into` may be null (no attributes yet).
void merge_attrs(Json& into, const Json& from) {
  if (!from.is_object())
    return;
  for (const auto& [key, value] : from.as_object())
    into.set(key, value);
}

bool has_attrs(const Json& attrs) {
  return attrs.is_object() && !attrs.empty();
}

// The attributes as callers see them: an object, made on first use.
Json& materialised(Json& attrs) {
  if (attrs.is_null())
    attrs = Json::object();
  return attrs;
}

} // namespace

const Json& DiGraph::empty_attrs() {
  static const Json empty = Json::object();
  return empty;
}

void DiGraph::missing_node(std::string_view id) {
  throw NodeNotFoundError("The node " + std::string(id) + " is not in the graph.");
}

void DiGraph::missing_edge(std::string_view u, std::string_view v) {
  throw EdgeNotFoundError("The edge " + std::string(u) + "-" + std::string(v) +
                          " is not in the graph.");
}

DiGraph::Probe DiGraph::probe(std::string_view id, std::size_t hash) const {
  // names_ is empty or a power of two (16, 32, …), so the mask wraps the index. The table is kept
  // at most half full, so a probe always meets an empty entry.
  const std::size_t mask = names_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint32_t entry = names_[at];
    if (entry == 0)
      return {at, std::nullopt};
    const NodeData& data = slots_[entry - 1];
    // The cached hash is compared first, so most non-matching entries skip the string comparison.
    if (data.hash == hash && data.id == id)
      return {at, entry - 1};
  }
}

std::optional<DiGraph::Slot> DiGraph::lookup(std::string_view id) const {
  if (names_.empty())
    return std::nullopt;
  return probe(id, name_hash(id)).slot;
}

void DiGraph::grow_names() {
  // The table is rebuilt from live slots only, which drops dead nodes. Each node's cached hash
  // makes rehashing unnecessary.
  names_.assign(std::max<std::size_t>(16, names_.size() * 2), 0);
  const std::size_t mask = names_.size() - 1;
  for (Slot slot = 0; slot < slots_.size(); ++slot) {
    if (!slots_[slot].live)
      continue;
    std::size_t at = slots_[slot].hash & mask;
    while (names_[at] != 0)
      at = (at + 1) & mask;
    names_[at] = static_cast<std::uint32_t>(slot + 1);
  }
}

// Backward-shift deletion: the entries after the freed place that may move into it do, so that
// no probe stops early.
void DiGraph::erase_name(Slot slot) {
  const std::size_t mask = names_.size() - 1;
  std::size_t hole = probe(slots_[slot].id, slots_[slot].hash).position;
  for (std::size_t at = (hole + 1) & mask; names_[at] != 0; at = (at + 1) & mask) {
    const std::size_t home = slots_[names_[at] - 1].hash & mask;
    // An entry may move back only if the hole lies on its path from home to `at`. With mask 15 and
    // hole 5, an entry at 6 with home 5 moves (1 ≥ 1), while one with home 6 stays (0 < 1).
    if (((at - home) & mask) >= ((at - hole) & mask)) {
      names_[hole] = names_[at];
      hole = at;
    }
  }
  names_[hole] = 0;
  // The live count drops here, so each removal must pass through this method exactly once.
  --live_nodes_;
}

DiGraph::Slot DiGraph::slot_of(std::string_view id) const {
  const std::optional<Slot> slot = lookup(id);
  if (!slot)
    missing_node(id);
  return *slot;
}

std::optional<DiGraph::Slot> DiGraph::find_slot(std::string_view id) const {
  return lookup(id);
}

const DiGraph::NodeData& DiGraph::node(std::string_view id) const {
  return slots_[slot_of(id)];
}

DiGraph::Slot DiGraph::ensure_node(std::string_view id) {
  const std::size_t hash = name_hash(id);
  // Growth happens before probing, so the position found belongs to the final table. For example,
  // 8 live nodes in 16 entries grow to 32 on the ninth (18 > 16).
  if (2 * (live_nodes_ + 1) > names_.size())
    grow_names();
  const Probe found = probe(id, hash);
  if (found.slot)
    return *found.slot;
  const Slot slot = slots_.size();
  // The new node starts with null attributes, empty maps, live, and its hash cached for later
  // growth and erasure.
  slots_.push_back(NodeData{std::string(id), Json(), {}, {}, true, hash});
  names_[found.position] = static_cast<std::uint32_t>(slot + 1);
  ++live_nodes_;
  return slot;
}

DiGraph::Slot DiGraph::add_node_slot(std::string_view id) {
  return ensure_node(id);
}

void DiGraph::add_node(std::string_view id, const Json& attrs) {
  // For an existing node, new keys are added and existing keys replaced. Empty or non-object
  // attributes change nothing.
  if (const std::optional<Slot> slot = lookup(id)) {
    if (has_attrs(attrs))
      merge_attrs(slots_[*slot].attrs, attrs);
    return;
  }
  // `attrs` may belong to this graph, and adding a node can move every node's data.
  if (!has_attrs(attrs)) {
    ensure_node(id);
    return;
  }
  const Json copy = attrs;
  merge_attrs(slots_[ensure_node(id)].attrs, copy);
}

void DiGraph::add_edge(Slot u, Slot v, Label label) {
  if (EdgeValue* existing = slots_[u].succ.find(v)) {
    // Label 0 leaves an existing label as it is. A repeated edge keeps its attributes and is not
    // counted again.
    if (label != 0)
      existing->label = label;
    return;
  }
  slots_[u].succ.append(v, EdgeValue{nullptr, label});
  // The predecessor side records only that the edge exists; labels and attributes live on the
  // successor side.
  slots_[v].pred.append(u, Empty{});
  ++edge_count_;
}

DiGraph::Label* DiGraph::find_edge_label(Slot u, Slot v) {
  EdgeValue* value = slots_[u].succ.find(v);
  return value != nullptr ? &value->label : nullptr;
}

const DiGraph::Label* DiGraph::find_edge_label(Slot u, Slot v) const {
  const EdgeValue* value = slots_[u].succ.find(v);
  return value != nullptr ? &value->label : nullptr;
}

void DiGraph::add_edge(std::string_view u, std::string_view v, const Json& attrs, Label label) {
  // Names and attributes may point into this graph; take what the insertions could move.
  std::unique_ptr<Json> copy = has_attrs(attrs) ? std::make_unique<Json>(attrs) : nullptr;
  std::optional<Slot> su = lookup(u);
  std::optional<Slot> sv = lookup(v);
  // A name that is not a node yet cannot point into the graph, so it outlives the insertions.
  if (!su)
    su = ensure_node(u);
  if (!sv)
    sv = ensure_node(v);
  // Attributes for a repeated edge are merged into the existing ones, with storage made on first
  // need.
  if (EdgeValue* existing = slots_[*su].succ.find(*sv)) {
    if (copy) {
      if (!existing->attrs)
        existing->attrs = std::make_unique<Json>();
      merge_attrs(*existing->attrs, *copy);
    }
    if (label != 0)
      existing->label = label;
    return;
  }
  slots_[*su].succ.append(*sv, EdgeValue{std::move(copy), label});
  slots_[*sv].pred.append(*su, Empty{});
  ++edge_count_;
}

void DiGraph::remove_node(std::string_view id) {
  remove_node(slot_of(id));
}

void DiGraph::remove_node(Slot slot) {
  NodeData& data = slots_[slot];
  // A self loop sits in both maps, but it is decremented once here and skipped in the predecessor
  // loop.
  for (const Slot v : data.succ.keys()) {
    if (v != slot)
      slots_[v].pred.erase(slot);
    --edge_count_;
  }
  for (const Slot p : data.pred.keys()) {
    if (p != slot) {
      slots_[p].succ.erase(slot);
      --edge_count_;
    }
  }
  // This must run before the data is wiped, because it probes with the slot's id and hash.
  erase_name(slot);
  data = NodeData{};
  data.live = false;
}

void DiGraph::remove_edge(std::string_view u, std::string_view v) {
  const std::optional<Slot> su = lookup(u);
  const std::optional<Slot> sv = lookup(v);
  // An unknown endpoint is reported as a missing edge, not a missing node.
  if (!su || !sv)
    missing_edge(u, v);
  remove_edge(*su, *sv);
}

void DiGraph::remove_edge(Slot u, Slot v) {
  // The check comes before erasing, so a missing edge throws with both ids.
  if (!slots_[u].succ.find(v))
    missing_edge(slots_[u].id, slots_[v].id);
  slots_[u].succ.erase(v);
  slots_[v].pred.erase(u);
  --edge_count_;
}

// Unknown ids are skipped, including the second copy of a repeated id.
void DiGraph::remove_nodes(const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    if (has_node(id))
      remove_node(id);
  }
}

bool DiGraph::has_node(std::string_view id) const {
  return lookup(id).has_value();
}

bool DiGraph::has_edge(std::string_view u, std::string_view v) const {
  const std::optional<Slot> su = lookup(u);
  const std::optional<Slot> sv = lookup(v);
  if (!su || !sv)
    return false;
  return slots_[*su].succ.find(*sv) != nullptr;
}

std::vector<DiGraph::Slot> DiGraph::node_slots() const {
  std::vector<Slot> out;
  out.reserve(live_nodes_);
  // Only live slots are listed. Because slots are only ever appended, this is the insertion order
  // of the surviving nodes.
  for (Slot s = 0; s < slots_.size(); ++s) {
    if (slots_[s].live)
      out.push_back(s);
  }
  return out;
}

std::vector<DiGraph::Slot> DiGraph::successor_slots(Slot slot) const {
  return slots_[slot].succ.keys();
}

std::vector<DiGraph::Slot> DiGraph::predecessor_slots(Slot slot) const {
  return slots_[slot].pred.keys();
}

std::vector<std::string> DiGraph::nodes() const {
  std::vector<std::string> out;
  out.reserve(live_nodes_);
  for (const auto& data : slots_) {
    if (data.live)
      out.push_back(data.id);
  }
  return out;
}

std::vector<Edge> DiGraph::edges() const {
  std::vector<Edge> out;
  out.reserve(edge_count_);
  for (const auto& data : slots_) {
    if (!data.live)
      continue;
    // Edges are grouped by source in slot order, each source's successors in its map's order.
    data.succ.for_each([&](Slot v, const EdgeValue&) { out.emplace_back(data.id, slots_[v].id); });
  }
  return out;
}

std::vector<std::string> DiGraph::successors(std::string_view id) const {
  std::vector<std::string> out;
  for (const Slot v : node(id).succ.keys())
    out.push_back(slots_[v].id);
  return out;
}

std::vector<std::string> DiGraph::predecessors(std::string_view id) const {
  std::vector<std::string> out;
  for (const Slot p : node(id).pred.keys())
    out.push_back(slots_[p].id);
  return out;
}

// The mutable overload turns null attributes into an empty object so callers can write. The const
// overload leaves the node unchanged.
Json& DiGraph::node_attrs(std::string_view id) {
  return materialised(slots_[slot_of(id)].attrs);
}

const Json& DiGraph::node_attrs(std::string_view id) const {
  return attrs_or_empty(node(id).attrs);
}

Json& DiGraph::edge_attrs(std::string_view u, std::string_view v) {
  const std::optional<Slot> su = lookup(u);
  const std::optional<Slot> sv = lookup(v);
  EdgeValue* value = nullptr;
  if (su && sv)
    value = slots_[*su].succ.find(*sv);
  if (value == nullptr)
    missing_edge(u, v);
  // Edge attributes are allocated on first mutable access. An unknown endpoint or missing edge has
  // already thrown EdgeNotFoundError.
  if (!value->attrs)
    value->attrs = std::make_unique<Json>(Json::object());
  return *value->attrs;
}

const Json& DiGraph::edge_attrs(std::string_view u, std::string_view v) const {
  const std::optional<Slot> su = lookup(u);
  const std::optional<Slot> sv = lookup(v);
  const EdgeValue* value = nullptr;
  if (su && sv)
    value = slots_[*su].succ.find(*sv);
  if (value == nullptr)
    missing_edge(u, v);
  return attrs_or_empty(value->attrs);
}

} // namespace vellumark::foundation
