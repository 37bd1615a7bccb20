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
      // Two sources, so that x cannot be read as a struct column of the only source.
      {"broken_column.sql",
       "select o.order_id, x.status from {{ ref('stg_orders') }} as o\n"
       "join {{ ref('stg_payments') }} as p on p.order_id = o.order_id\n",
       "model.shop.broken_column", "OptimizeError",
       "Column 'x.status' could not be resolved in main clause. Please qualify this column."},
      {"empty_model.sql", "", "model.shop.empty_model", "NoContentsError", "Model has no contents"},
      // DuckDB reads the USING column from any source before the join; the analysis only
      // from the sources that no join brings in.
      {"strict_using.sql",
       "select o.order_id, p.amount from {{ ref('stg_customers') }} as c\n"
       "join {{ ref('stg_orders') }} as o on o.customer_id = c.customer_id\n"
       "join {{ ref('stg_payments') }} as p using (order_id)\n",
       "model.shop.strict_using", "OptimizeError", "Cannot automatically join: order_id."},
  };
  return models;
}

inline void add_broken_models(const std::filesystem::path& project) {
  for (const auto& model : broken_models())
    std::ofstream(project / "models" / model.file) << model.sql;
}

} // namespace vellumark::e2e
