// Column description of one node: the columns the warehouse reports for the node's relation,
// each with its name and type as the warehouse spells them, or one error record.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "foundation/error_record.hpp"
#include "foundation/json_value.hpp"
#include "project/project.hpp"
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse {

struct DescribeOutput {
  std::optional<std::vector<foundation::VellumarkCliError>> errors;
  std::optional<foundation::Json> column_dict; // [{"name", "type"}, ...]

  // {"errors": [...], "column_dict": ...}; no errors gives [].
  foundation::Json to_dict() const;
};

// What a lookup reported (dbt's output, the BigQuery message, or the not-found message) and the
// columns read, when any were.
struct ColumnLookup {
  std::optional<std::string> output;
  std::optional<foundation::Json> columns;
};

// Where the node's relation lives, as the manifest records it.
struct RelationParts {
  std::string relation_name;
  std::string schema;
  std::string table;
};

// The column query of a warehouse that is asked by statement. Names enter as the manifest
// gives them: the relation name as dbt quoted it, or schema and table as string literals.
std::string column_query(const WarehouseRecord& record, const RelationParts& relation);

ColumnLookup get_columns_dialect(project::DBTProject& proj, const std::string& node_id);
DescribeOutput process_describe_output(const project::DBTProject& proj, const std::string& node_id,
                                       const ColumnLookup& output);
DescribeOutput describe(project::DBTProject& proj, const std::string& node_id);

} // namespace vellumark::warehouse
