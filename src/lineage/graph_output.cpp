/*
 * Turns the folded column graph into the request's answer. write_lineage_graphs builds lookup maps
 * from the preparation's text pairs and adds lone catalog columns of the tables in the table DAG.
 * It then turns placeholder names back into node ids, merges nodes whose new names coincide, and
 * stores each slot's JSON-quoted name. ColumnLineage writes node-link JSON straight from the
 * unreversed graph, swapping the ends of every link so links run upstream to downstream. The table
 * DAG is reversed and converted by node_link_data.
 */
#include "lineage/graph_output.hpp"

#include <algorithm>

#include "foundation/graphs.hpp"
#include "foundation/python_text.hpp"
#include "lineage/usage_kinds.hpp"

namespace vellumark::lineage {

using foundation::DiGraph;

std::vector<std::string>
revert_names(const std::vector<std::string>& names,
             const std::unordered_map<std::string, std::string>& find_replace,
             const std::unordered_map<std::string, std::string>& lookup, bool lower) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    std::vector<std::string> parts;
    // Splits at every dot; when no dot remains, substr takes the rest, so "p.a.b" gives three
    // parts and "x" one.
    for (std::size_t begin = 0;;) {
      const std::size_t dot = name.find('.', begin);
      parts.push_back(name.substr(begin, dot - begin));
      if (dot == std::string::npos)
        break;
      begin = dot + 1;
    }
    // Only the first part is mapped, in two steps (placeholder to relation to node id); if either
    // lookup misses, the part stays. With find_replace {"__p1": "orders"}, lookup {"orders":
    // "model.orders"} and lower, "__p1.ID" becomes "model.orders.id".
    if (const auto relation = find_replace.find(parts.front()); relation != find_replace.end()) {
      if (const auto node_id = lookup.find(relation->second); node_id != lookup.end())
        parts.front() = node_id->second;
    }
    if (lower)
      parts.back() = foundation::unicode_lower(parts.back());
    std::string joined = std::move(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i)
      joined += "." + parts[i];
    out.push_back(std::move(joined));
  }
  return out;
}

void add_catalog_columns(DiGraph& col_graph, const sql::SchemaMapping& schema_replaced,
                         const std::unordered_set<std::string>& eligible_nodes) {
  // Only placeholders of eligible tables are read; the column type plays no part.
  for (const auto& [placeholder, columns] : schema_replaced) {
    if (!eligible_nodes.count(placeholder))
      continue;
    for (const auto& [column, type] : columns) {
      (void)type;
      const std::string graph_name = placeholder + "." + column;
      // A column already in the graph keeps its node and edges.
      if (column.find('.') == std::string::npos && !col_graph.has_node(graph_name))
        col_graph.add_node(graph_name);
    }
  }
}

namespace {

std::unordered_map<std::string, std::string> inverted(const TextPairs& pairs) {
  std::unordered_map<std::string, std::string> out;
  // Where two pairs share a value, the later pair's key wins.
  for (const auto& [key, value] : pairs)
    out.insert_or_assign(value, key);
  return out;
}

} // namespace

ColumnLineage::ColumnLineage() : graph_(std::make_unique<DiGraph>()) {}

ColumnLineage::ColumnLineage(DiGraph graph, std::vector<std::string> quoted_names)
    : graph_(std::make_unique<DiGraph>(std::move(graph))), quoted_names_(std::move(quoted_names)) {}

// node_link_data(reverse(g)): the reversal keeps the node order, and lists the links into each
// node in the node order of their tails, which slot order is.
void ColumnLineage::write(foundation::TextSink& out) const {
  const DiGraph& g = *graph_;
  std::string& text = out.text();
  // A fixed document header; only the graph attributes vary.
  text += R"({"directed": true, "multigraph": false, "graph": )";
  foundation::dumps_append(text, g.graph_attrs());
  text += R"(, "nodes": [)";
  const std::vector<DiGraph::Slot> nodes = g.node_slots();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Nodes are written in slot order, and quoted_names_ is indexed by slot.
    text += i == 0 ? R"({"id": )" : R"(, {"id": )";
    text += quoted_names_[nodes[i]];
    text += '}';
    out.maybe_flush();
  }
  text += R"(], "links": [)";
  bool first = true;
  // Each stored edge u -> v runs downstream to upstream, so it is written with v as source and u
  // as target. Sorting tails by slot gives the order that node_link_data(reverse(g)) would give.
  for (const DiGraph::Slot v : nodes) {
    std::vector<DiGraph::Slot> tails = g.predecessor_slots(v);
    std::sort(tails.begin(), tails.end());
    for (const DiGraph::Slot u : tails) {
      text += first ? R"({"ntype": [)" : R"(, {"ntype": [)";
      first = false;
      bool first_kind = true;
      UsageKinds::from_bits(*g.find_edge_label(u, v)).for_each([&](Usage kind) {
        text += first_kind ? "\"" : ", \"";
        first_kind = false;
        text += usage_text(kind);
        text += '"';
      });
      text += R"(], "source": )";
      text += quoted_names_[v];
      text += R"(, "target": )";
      text += quoted_names_[u];
      text += '}';
      out.maybe_flush();
    }
  }
  text += "]}";
}

std::string ColumnLineage::text() const {
  std::string all;
  // Every piece the sink passes on is collected, and the final flush sends what is still buffered.
  foundation::TextSink sink([&](std::string_view piece) { all += piece; });
  write(sink);
  sink.flush();
  return all;
}

LineageGraphs write_lineage_graphs(DiGraph col_graph, const LineageNames& names) {
  std::unordered_map<std::string, std::string> relation_of_node;
  // Later pairs win on a shared key, matching the TextPairs rule.
  for (const auto& [node_id, relation] : names.node_lookup)
    relation_of_node.insert_or_assign(node_id, relation);
  std::unordered_map<std::string, std::string> placeholder_of_relation;
  for (const auto& [relation, placeholder] : names.find_replace_dict)
    placeholder_of_relation.insert_or_assign(relation, placeholder);

  std::unordered_set<std::string> eligible_nodes;
  std::unordered_map<std::string, std::string> lookup_node_inv;
  // Relation to node id, only for node ids present in the table DAG.
  for (const auto& [node_id, relation] : names.node_lookup) {
    if (names.table_dag_with_parents.has_node(node_id))
      lookup_node_inv.insert_or_assign(relation, node_id);
  }
  // A DAG node without a relation, or a relation without a placeholder, makes nothing eligible.
  for (const auto& node_id : names.table_dag_with_parents.nodes()) {
    const auto relation = relation_of_node.find(node_id);
    if (relation == relation_of_node.end())
      continue;
    if (const auto p = placeholder_of_relation.find(relation->second);
        p != placeholder_of_relation.end())
      eligible_nodes.insert(p->second);
  }
  add_catalog_columns(col_graph, names.schema_replaced, eligible_nodes);

  // Read in node order, so old_names[i] and new_names[i] name the same node.
  const std::vector<std::string> old_names = col_graph.nodes();
  std::vector<std::string> new_names =
      revert_names(old_names, inverted(names.find_replace_dict), lookup_node_inv);
  std::unordered_set<std::string_view> distinct(new_names.begin(), new_names.end());
  if (distinct.size() != new_names.size()) {
    // Names that fall together (columns spelt in two cases) merge: the rare case that takes
    // the renamed copy.
    std::unordered_map<std::string, std::string> mapping;
    for (std::size_t i = 0; i < old_names.size(); ++i)
      mapping.emplace(old_names[i], new_names[i]);
    // Relabelling may merge nodes and change the node count, so the names are read again from the
    // relabelled graph.
    col_graph = foundation::relabel(col_graph, mapping);
    new_names = col_graph.nodes();
  }
  // Sized by slot count, so dead slots hold empty text; the i-th live slot takes the i-th name,
  // since nodes() and node_slots() share an order.
  std::vector<std::string> quoted(col_graph.slot_count());
  const std::vector<DiGraph::Slot> renamed_slots = col_graph.node_slots();
  for (std::size_t i = 0; i < renamed_slots.size(); ++i)
    foundation::dumps_append_string(quoted[renamed_slots[i]], new_names[i]);

  // The table DAG runs child to parent; reversing it makes it parent to child.
  return {ColumnLineage(std::move(col_graph), std::move(quoted)),
          foundation::node_link_data(foundation::reverse(names.table_dag_with_parents))};
}

} // namespace vellumark::lineage
