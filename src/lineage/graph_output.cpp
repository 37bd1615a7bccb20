#include "lineage/graph_output.hpp"

#include "foundation/graphs.hpp"
#include "foundation/python_text.hpp"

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
    for (std::size_t begin = 0;;) {
      const std::size_t dot = name.find('.', begin);
      parts.push_back(name.substr(begin, dot - begin));
      if (dot == std::string::npos)
        break;
      begin = dot + 1;
    }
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
  for (const auto& [placeholder, columns] : schema_replaced) {
    if (!eligible_nodes.count(placeholder))
      continue;
    for (const auto& [column, type] : columns) {
      (void)type;
      const std::string graph_name = placeholder + "." + column;
      if (column.find('.') == std::string::npos && !col_graph.has_node(graph_name))
        col_graph.add_node(graph_name);
    }
  }
}

namespace {

std::unordered_map<std::string, std::string> inverted(const TextPairs& pairs) {
  std::unordered_map<std::string, std::string> out;
  for (const auto& [key, value] : pairs)
    out.insert_or_assign(value, key);
  return out;
}

} // namespace

LineageGraphs write_lineage_graphs(DiGraph& col_graph, const LineageNames& names) {
  std::unordered_map<std::string, std::string> relation_of_node;
  for (const auto& [node_id, relation] : names.node_lookup)
    relation_of_node.insert_or_assign(node_id, relation);
  std::unordered_map<std::string, std::string> placeholder_of_relation;
  for (const auto& [relation, placeholder] : names.find_replace_dict)
    placeholder_of_relation.insert_or_assign(relation, placeholder);

  std::unordered_set<std::string> eligible_nodes;
  std::unordered_map<std::string, std::string> lookup_node_inv;
  for (const auto& [node_id, relation] : names.node_lookup) {
    if (names.table_dag_with_parents.has_node(node_id))
      lookup_node_inv.insert_or_assign(relation, node_id);
  }
  for (const auto& node_id : names.table_dag_with_parents.nodes()) {
    const auto relation = relation_of_node.find(node_id);
    if (relation == relation_of_node.end())
      continue;
    if (const auto p = placeholder_of_relation.find(relation->second);
        p != placeholder_of_relation.end())
      eligible_nodes.insert(p->second);
  }
  add_catalog_columns(col_graph, names.schema_replaced, eligible_nodes);

  const std::vector<std::string> old_names = col_graph.nodes();
  const std::vector<std::string> new_names =
      revert_names(old_names, inverted(names.find_replace_dict), lookup_node_inv);
  std::unordered_map<std::string, std::string> mapping;
  for (std::size_t i = 0; i < old_names.size(); ++i)
    mapping.emplace(old_names[i], new_names[i]);
  const DiGraph col_graph_renamed = foundation::relabel(col_graph, mapping);

  return {foundation::node_link_data(foundation::reverse(col_graph_renamed)),
          foundation::node_link_data(foundation::reverse(names.table_dag_with_parents))};
}

} // namespace vellumark::lineage
