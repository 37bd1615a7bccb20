// The BigQuery client of dbt's connection, for reading rows: query jobs, table metadata and
// row listings. Client failures are raised with the client's own texts.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json_value.hpp"
#include "project/project.hpp"

namespace vellumark::warehouse {

// Rows as BigQuery returns them: column names, then each row's values in that order.
struct DataFrame {
  std::vector<std::string> columns;
  foundation::Json rows = foundation::Json::array();
};

struct TableAddress {
  std::string project_id;
  std::string dataset_id;
  std::string table_id;
  friend bool operator==(const TableAddress&, const TableAddress&) = default;
};

// A table's metadata, kept in the bridge until this value goes.
class TableMetadata {
public:
  TableMetadata(project::BridgeClient& bridge, project::BridgeHandle handle, std::string type,
                std::optional<std::string> location);
  ~TableMetadata();
  TableMetadata(const TableMetadata&) = delete;
  TableMetadata& operator=(const TableMetadata&) = delete;

  const std::string& type() const { return type_; }
  // "US", "EU", "europe-west2", ...; null when BigQuery gave none.
  const std::optional<std::string>& location() const { return location_; }
  project::BridgeHandle handle() const { return handle_; }

private:
  project::BridgeClient& bridge_;
  project::BridgeHandle handle_;
  std::string type_;
  std::optional<std::string> location_;
};

// Each needs an open connection on `proj`.
DataFrame bq_query_frame(project::DBTProject& proj, const std::string& sql);
std::unique_ptr<TableMetadata> bq_table_metadata(project::DBTProject& proj,
                                                 const TableAddress& table);
DataFrame bq_list_rows(project::DBTProject& proj, const TableMetadata& table);

} // namespace vellumark::warehouse
