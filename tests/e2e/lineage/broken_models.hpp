// Models added to the built example project that the SQL analysis must report, and the record
// each one gets: (node id, type, message or "" for any message).
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vellumark::e2e {

struct BrokenModel {
  std::string file; // under models/
  std::string sql;
  std::string node_id;
  std::string type;
  std::string msg;
};

inline const std::vector<BrokenModel>& broken_models() {
  static const std::vector<BrokenModel> models = {
      {"broken_parse.sql", "select order_id,, status from {{ ref('stg_orders') }}\n",
       "model.shop.broken_parse", "ParseError", ""},
      {"broken_column.sql",
       "select o.order_id, x.status from {{ ref('stg_orders') }} as o\n",
       "model.shop.broken_column", "OptimizeError",
       "Column 'x.status' could not be resolved in main clause. Please qualify this column."},
      {"empty_model.sql", "", "model.shop.empty_model", "NoContentsError",
       "Model has no contents"},
  };
  return models;
}

inline void add_broken_models(const std::filesystem::path& project) {
  for (const auto& model : broken_models())
    std::ofstream(project / "models" / model.file) << model.sql;
}

} // namespace vellumark::e2e
