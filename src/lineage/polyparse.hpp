// Project SQL preparation for one request: the selected models, a placeholder for every
// relation of the project, the catalog's columns keyed by placeholder, the models' file paths,
// and each selected model's SQL processed into its tree and text, with the request's error
// records.
#pragma once
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/digraph.hpp"
#include "foundation/error_record.hpp"
#include "foundation/ordered_map.hpp"
#include "lineage/process_sql_item.hpp"
#include "lineage/qualify_sql_item.hpp"

namespace vellumark::project {
class DBTProject;
}

namespace vellumark::lineage {

// The nine members, in their order.
struct PolyparseResult {
  SqlMap compiled_sql_replaced;               // placeholder -> processed SQL text
  TreeMap compiled_ast_replaced;              // placeholder -> processed tree
  SchemaReplaced schema_replaced;             // placeholder -> column name -> type text
  foundation::DiGraph table_dag;              // the selection
  foundation::DiGraph table_dag_with_parents; // the selection with one more upstream level
  std::vector<foundation::VellumarkCliError> errors;
  foundation::OrderedMap<std::string, std::string>
      find_replace_dict;                                        // relation name -> placeholder
  foundation::OrderedMap<std::string, std::string> node_lookup; // unique id -> relation name
  foundation::OrderedMap<std::string, std::string>
      table_nodes_original_file_paths; // unique id -> file path
  // Unique id -> the node's own placeholder: the name of the node inside the analysis, also
  // where two nodes share one relation name.
  foundation::OrderedMap<std::string, std::string> node_placeholders;
};

// One selected model's compiled SQL and who it is, ready for process_sql_item.
struct ModelSql {
  std::string relation; // the model's relation name
  std::string sql;
  ModelNames names;
};

// A request prepared up to the work of each model: the result without trees and texts, the
// tables every model reads, and the selected models' SQL in manifest order. Whatever may run
// dbt (compiling a model) is done here, so the models can then be processed on any thread.
// `proj` with its manifest and catalog (loaded here when they are not yet). Absent `node_ids`
// selects the whole model graph. Failures of the project model reach the caller; problems of
// single models are records in `result.errors`.
class PreparedRequest {
public:
  PreparedRequest(project::DBTProject& proj,
                  const std::optional<std::vector<std::string>>& node_ids,
                  int adj_predecessor_depth, int adj_successor_depth, bool use_for_lineage);
  PreparedRequest(const PreparedRequest&) = delete;
  PreparedRequest& operator=(const PreparedRequest&) = delete;

  // Processes one of `models` (read-only use of the request: safe on several threads at once).
  ProcessedItem process(const ModelSql& model,
                        std::vector<foundation::VellumarkCliError>& errors) const;

  PolyparseResult result;
  std::vector<ModelSql> models;
  foundation::DBTDialect dialect;

private:
  bool full_optimize_;
  foundation::OrderedMap<std::string, std::string> node_lookup_inv_; // relation name -> unique id
  std::unordered_map<std::string, std::string> written_;             // placeholder -> relation name
  std::optional<RelationReplacer> replacer_;
};

// The prepared request with every model processed in manifest order.
PolyparseResult polyparse(project::DBTProject& proj,
                          const std::optional<std::vector<std::string>>& node_ids = std::nullopt,
                          int adj_predecessor_depth = 0, int adj_successor_depth = 1,
                          bool use_for_lineage = true);

} // namespace vellumark::lineage
