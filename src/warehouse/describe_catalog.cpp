#include "warehouse/describe_catalog.hpp"

#include <utility>

#include "project/node_ids.hpp"

namespace vellumark::warehouse {

using foundation::Json;

namespace {

const Json* text_member(const Json& record, const char* key) {
  const Json* value = record.find(key);
  return value != nullptr && value->is_string() ? value : nullptr;
}

// A catalog entry for a node that has none yet, with what the manifest says of its relation.
Json new_catalog_entry(project::DBTProject& proj, const std::string& node_id) {
  Json metadata = Json::object({{"type", Json()}, {"schema", Json()}, {"name", Json()},
                                {"database", Json()}, {"comment", Json()}, {"owner", Json()}});
  proj.mount_manifest();
  const bool source = project::is_source_id(node_id);
  if (const Json* record = proj.manifest->at(source ? "sources" : "nodes").find(node_id)) {
    for (const char* key : {"schema", "database"})
      if (const Json* value = text_member(*record, key))
        metadata.set(key, *value);
    for (const char* key : {"identifier", "alias", "name"}) {
      if (const Json* value = text_member(*record, key)) {
        metadata.set("name", *value);
        break;
      }
    }
  }
  return Json::object({{"metadata", std::move(metadata)},
                       {"columns", Json::object()},
                       {"stats", Json::object()},
                       {"unique_id", node_id}});
}

} // namespace

Json catalog_columns(const Json& column_dict) {
  Json columns = Json::object();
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
  proj.mount_catalog();
  for (auto& [node_id, columns] : to_save) {
    Json& section = (*proj.catalog)[project::is_source_id(node_id) ? "sources" : "nodes"];
    if (section.find(node_id) == nullptr)
      section.set(node_id, new_catalog_entry(proj, node_id));
    section[node_id].set("columns", std::move(columns));
  }
  proj.save_catalog();
}

} // namespace vellumark::warehouse
