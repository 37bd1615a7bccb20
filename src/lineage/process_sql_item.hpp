// Per-model SQL processing: one model's compiled SQL becomes its placeholder-named, qualified,
// optimised tree and SQL text, stored under its relation placeholder. Every problem becomes a
// record in the request's error list and ends the work on that model only.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/dialect.hpp"
#include "foundation/error_record.hpp"
#include "foundation/ordered_map.hpp"
#include "lineage/qualify_sql_item.hpp"
#include "lineage/replace_relations.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::lineage {

// The ten rules of the lineage analysis, and the empty sequence of a validation-only run.
RuleSequence RULES();
RuleSequence VALIDATE_RULES();

// What every model of one request shares.
struct ProjectTables {
  const foundation::OrderedMap<std::string, std::string>&
      find_replace_dict;                 // relation name -> placeholder
  const SchemaReplaced& schema_replaced; // placeholder -> columns
  const foundation::OrderedMap<std::string, std::string>&
      node_lookup_inv;              // relation name -> unique id
  const RelationReplacer& replacer; // over find_replace_dict
};

// Placeholder -> the model's processed tree (its root is the tree's root; no node carries
// comments).
using TreeMap = foundation::OrderedMap<std::string, std::unique_ptr<sql::Tree>>;
// Placeholder -> the processed tree written as SQL in the dialect.
using SqlMap = foundation::OrderedMap<std::string, std::string>;

// Both empty, or one entry each under the model's placeholder (`relation_name` itself when it has
// none).
struct ProcessedItem {
  TreeMap compiled_ast_replaced;
  SqlMap compiled_sql_replaced;
};

// Who one model is and what it reads, where a relation name alone cannot tell (a model and a
// source over one table are two nodes).
struct ModelNames {
  std::string node_id;     // the model's own, for its records
  std::string placeholder; // the model's own, the key of its results
  // Relation identity -> placeholder of the node the model reads, where that is not the
  // relation's first node.
  std::unordered_map<std::string, std::string> reads;
  // Placeholder -> relation name, so that messages name relations as the project does.
  const std::unordered_map<std::string, std::string>* written = nullptr;
};

// `relation_name`: the model's relation; `compiled_sql`: its SQL. Records go to `errors`.
// Without `model`, the model is the relation's first node.
ProcessedItem process_sql_item(const std::string& relation_name, const std::string& compiled_sql,
                               foundation::DBTDialect dialect, const ProjectTables& tables,
                               std::vector<foundation::VellumarkCliError>& errors,
                               bool full_optimize = true, const ModelNames* model = nullptr);

} // namespace vellumark::lineage
