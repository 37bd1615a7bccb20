// Column-level lineage of a request: the selected models prepared once, each cut into its query
// levels, traced column by column and folded into one graph of project columns, then written
// with the table graph, the records of the models that failed and the models' file paths.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "lineage/table_lineage.hpp"

namespace vellumark::project {
class DBTProject;
}

namespace vellumark::lineage {

// `lineage_filters`: the usage kinds to record; empty records every kind. Problems of single
// models become records in the result; anything else ends the request.
LineageResult get_lineage(project::DBTProject& proj,
                          const std::optional<std::vector<std::string>>& node_ids,
                          int predecessor_depth = 0, int successor_depth = 1,
                          const std::vector<std::string>& lineage_filters = {});

} // namespace vellumark::lineage
