// BigQuery answered by the stand-in at the bridge boundary, over the tables of
// fixtures/warehouse/bigquery_tables.json, and what it was asked.
#pragma once
#include <fstream>
#include <string>
#include <vector>

#include "../../unit/project/test_project_dir.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"

namespace vellumark::warehouse::e2e {

class BigQueryStandIn {
public:
  // The log lives in `dir`; set before the project model starts its bridge.
  explicit BigQueryStandIn(const std::string& dir) : log_path_(dir + "/standin.log") {}

  // What the stand-in was asked since the last call, one compact line per call: the event,
  // then its SQL or its table.
  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::ifstream in(log_path_);
    for (std::string line; std::getline(in, line);) {
      foundation::Json event = foundation::parse_json(line);
      std::string text = event.at("event").str();
      if (const foundation::Json* sql = event.find("sql"))
        text += " " + sql->str();
      for (const char* key : {"table", "args"})
        if (const foundation::Json* value = event.find(key))
          text += " " + foundation::dumps(*value);
      lines.push_back(text);
    }
    std::ofstream(log_path_, std::ios::trunc);
    return lines;
  }

private:
  using ScopedEnv = project::testing::ScopedEnv;
  std::string log_path_;
  ScopedEnv standin_{"VELLUMARK_BRIDGE_STANDIN",
                     std::string(VELLUMARK_FIXTURES_DIR) + "/warehouse/standin_adapter.py"};
  ScopedEnv warehouse_{"VELLUMARK_STANDIN_WAREHOUSE", std::string("bigquery")};
  ScopedEnv tables_{"VELLUMARK_STANDIN_BQ_TABLES",
                    std::string(VELLUMARK_FIXTURES_DIR) + "/warehouse/bigquery_tables.json"};
  ScopedEnv log_{"VELLUMARK_STANDIN_LOG", log_path_};
};

} // namespace vellumark::warehouse::e2e
