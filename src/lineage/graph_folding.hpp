// Folding one model's column graph: columns without a table qualifier are dropped, and the
// columns of CTEs, set-operation branches and other query levels (names without the
// placeholder marker) are removed with their neighbours linked past them, so that only edges
// between columns of project relations remain, each carrying every usage kind met on the way.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dialect.hpp"
#include "foundation/digraph.hpp"
#include "foundation/error_record.hpp"
#include "lineage/relation_placeholders.hpp"
#include "lineage/usage_kinds.hpp"

namespace vellumark::lineage {

// Folds `g` in place. On a cycle among intermediate columns, returns that cycle's edges in
// order along it and leaves the intermediate columns in place.
std::optional<std::vector<foundation::Edge>> fold_intermediate_columns(foundation::DiGraph& g);

// "Cycle detected: [('a.x', 'b.x'), ...]" with each name as a quoted text literal.
std::string cycle_message(const std::vector<foundation::Edge>& cycle);

// Keeps only the admitted kinds of every edge (kept in its label, see column_graph.hpp); edges
// left without a kind go, and so do nodes that had edges and have none left.
void keep_admitted_kinds(foundation::DiGraph& g, const LineageFilter& filter);

struct ModelFolding {
  std::string model_name;                  // the model's relation placeholder
  std::string node_id;                     // the model's node id, for a cycle's record
  foundation::DBTDialect dialect;          // the project's
  std::optional<std::string> compiled_sql; // the model's processed SQL, for a cycle's context
  LineageFilter filter;                    // the kinds the request records
};

// Folds the model's graph (built with every kind, so that paths through CTEs are whole) and
// composes its admitted kinds into `col_graph`; a cycle leaves `col_graph` as it was and comes
// back as the model's CycleError record.
std::optional<foundation::VellumarkCliError>
fold_model_graph(foundation::DiGraph& g, foundation::DiGraph& col_graph, const ModelFolding& model);

} // namespace vellumark::lineage
