/*
 * Writes described columns into dbt's catalog.json. catalog_columns reshapes a describe column
 * list into the catalog's name-keyed map. save_described_columns keeps one entry per node, checks
 * that every node is already in the catalog, then sets each node's columns and saves once.
 */
#include "warehouse/describe_catalog.hpp"

#include <utility>

#include "foundation/error.hpp"
#include "project/node_ids.hpp"

namespace vellumark::warehouse {

using foundation::Json;

Json catalog_columns(const Json& column_dict) {
  Json columns = Json::object();
  // The index counts every listed column from 0, repeats included. For example, [a, b, a] gives b
  // index 1 and a index 2.
  std::int64_t index = 0;
  for (const Json& column : column_dict.as_array()) {
    columns.set(column.at("name").str(), Json::object({{"type", column.at("type")},
                                                       {"index", index++},
                                                       {"name", column.at("name")},
                                                       {"comment", Json()}}));
  }
  return columns;
}

void save_described_columns(project::DBTProject& proj, const std::vector<std::string>& node_ids,
                            const std::vector<Json>& results) {
  std::vector<std::pair<std::string, Json>> to_save;
  // Results and node ids pair by position, and any surplus on either side is ignored. A result
  // without a non-empty "column_dict" array is skipped.
  for (std::size_t i = 0; i < results.size() && i < node_ids.size(); ++i) {
    const Json* columns = results[i].find("column_dict");
    if (columns == nullptr || !columns->is_array() || columns->empty())
      continue;
    Json entry = catalog_columns(*columns);
    bool seen = false;
    for (auto& [node_id, saved] : to_save) {
      if (node_id == node_ids[i]) {
        saved = entry; // the later description wins, in the first one's place
        seen = true;
      }
    }
    if (!seen)
      to_save.emplace_back(node_ids[i], std::move(entry));
  }
  if (to_save.empty())
    return;
  // The catalog is loaded only once at least one entry is waiting.
  proj.mount_catalog();
  auto section_of = [&](const std::string& node_id) -> Json& {
    return (*proj.catalog)[project::is_source_id(node_id) ? "sources" : "nodes"];
  };
  // dbt's catalog wants the relation's metadata for every entry, which a description cannot
  // give: a node the catalog lacks fails the update before anything changes.
  for (const auto& [node_id, columns] : to_save) {
    const Json* section = proj.catalog->find(project::is_source_id(node_id) ? "sources" : "nodes");
    if (section == nullptr || !section->is_object() || section->find(node_id) == nullptr)
      throw foundation::VellumarkError("Node " + node_id +
                                       " is not in catalog.json; run dbt docs generate first");
  }
  for (auto& [node_id, columns] : to_save)
    section_of(node_id)[node_id].set("columns", std::move(columns));
  // The catalog is saved once, after every node's columns are set.
  proj.save_catalog();
}

} // namespace vellumark::warehouse
