// validate, preview and describe over a list of nodes: one compile for all of them when asked,
// then one task per node, in the calling process (one node, or DuckDB) or shared out among up
// to DBTProject::max_threads worker processes; one result dictionary per node id, in the order
// of the ids.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "foundation/dbt_errors.hpp"
#include "foundation/json_value.hpp"
#include "project/project.hpp"

namespace vellumark::warehouse {

using CompiledSqlList = std::vector<std::optional<std::string>>;

struct ValidationRequest {
  bool recompile = false;
  bool only_check_database = true; // false: the SQL analysis follows a clean warehouse check
  bool defer = false;
  std::optional<CompiledSqlList> compiled_sql_list = std::nullopt;
};

struct PreviewRequest {
  std::optional<int> limit = 100;
  bool recompile = false;
  bool defer = false;
  std::optional<CompiledSqlList> compiled_sql_list = std::nullopt;
};

// On success the payload is the list of result dictionaries; a failed compile gives dbt's
// output and standard error instead.
foundation::CommandOutcome get_validation_parallel(project::DBTProject& proj,
                                                   const std::vector<std::string>& node_ids,
                                                   const ValidationRequest& request = {});
foundation::CommandOutcome query_preview_parallel(project::DBTProject& proj,
                                                  const std::vector<std::string>& node_ids,
                                                  const PreviewRequest& request = {});

// The columns of each node; with `update`, the columns found replace the nodes' columns in
// catalog.json. With `defer`, the nodes are compiled against the deferral state first.
foundation::CommandOutcome describe_parallel(project::DBTProject& proj,
                                             const std::vector<std::string>& node_ids,
                                             bool update = false, bool defer = false);

} // namespace vellumark::warehouse
