// Cloning a production schema into a clone schema (tables copied, views rebuilt by dbt), dropping
// the clone again, the run SQL of nodes against it, and the cost of running nodes. Library
// operations: no command calls them.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "foundation/json_value.hpp"
#include "project/project.hpp"

namespace vellumark::warehouse {

struct CloneRequest {
  std::string prod_db;
  std::string prod_schema;
  std::optional<std::vector<std::string>> node_ids;
  int successor_depth = 0;
  int predecessor_depth = 0;
  bool dry_run = false; // the statements are logged, nothing is written
};

project::ToolResult delete_clone_schema(project::DBTProject& proj,
                                        const std::optional<std::string>& clone_schema,
                                        bool dry_run = false);
project::ToolResult create_clone(project::DBTProject& proj,
                                 const std::optional<std::string>& clone_schema,
                                 const CloneRequest& request);
project::ToolResult
generate_cloned_run_sql_files(project::DBTProject& proj,
                              const std::optional<std::string>& clone_schema,
                              const std::optional<std::vector<std::string>>& node_ids = {});
// The query that a run SQL file's "create ... as ( QUERY );" materialises, which the warehouse
// can plan (an EXPLAIN takes no DDL); any other statement unchanged.
std::string query_of_run_sql(const std::string& run_sql);

// Validation result dictionaries, one per node of the node list. Reads the run SQL files that
// exist (the query each one materialises) and compiles the others; never runs a model.
foundation::Json get_run_costs(project::DBTProject& proj,
                               const std::optional<std::vector<std::string>>& node_ids = {},
                               int successor_depth = 0, int predecessor_depth = 0);

} // namespace vellumark::warehouse
