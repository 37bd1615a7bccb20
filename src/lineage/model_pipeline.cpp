#include "lineage/model_pipeline.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "foundation/graphs.hpp"
#include "lineage/column_graph.hpp"
#include "lineage/graph_folding.hpp"
#include "lineage/model_sources.hpp"
#include "lineage/ordered_pool.hpp"
#include "lineage/relation_names.hpp"
#include "project/sql_dialect.hpp"

namespace vellumark::lineage {

using foundation::DiGraph;
using foundation::VellumarkCliError;

namespace {

// What one model leaves once its tree is gone.
struct FoldedModel {
  std::vector<VellumarkCliError> records; // from its processing
  std::optional<DiGraph> graph;           // folded, admitted kinds only
  std::optional<VellumarkCliError> cycle;
};

FoldedModel fold_model(const PreparedRequest& request, const ModelSql& model, bool traced,
                       const LineageFilter& filter) {
  FoldedModel out;
  ProcessedItem item = request.process(model, out.records);
  if (!traced || item.compiled_ast_replaced.empty())
    return out;
  auto& [name, tree] = *item.compiled_ast_replaced.begin();
  DiGraph g;
  {
    std::vector<ModelSource> sources = model_sources(tree->root(), name);
    rewrite_aliases(sources);
    // Every kind is traced and the filter applied after folding: a join key reached through
    // a CTE column that the model selects as is stays a join key of the model's column.
    g = build_column_graph(sources, LineageFilter(), project::to_sql_dialect(request.dialect));
  }
  tree.reset(); // the largest part of a model, not needed past its graph
  if (auto cycle = fold_intermediate_columns(g)) {
    const std::string* sql = item.compiled_sql_replaced.find(name);
    VellumarkCliError error{model.names.node_id, foundation::VellumarkErrorType::CYCLE_ERROR,
                            cycle_message(*cycle), request.dialect};
    error.attach_context(sql != nullptr ? std::optional<std::string>(*sql) : std::nullopt, {},
                         /*format_sql=*/false);
    out.cycle = std::move(error);
    return out;
  }
  keep_admitted_kinds(g, filter);
  out.graph = std::move(g);
  return out;
}

} // namespace

DiGraph compose_model_graphs(const PreparedRequest& request, const std::vector<std::string>& order,
                             const LineageFilter& filter, std::vector<VellumarkCliError>& errors,
                             std::optional<std::size_t> threads) {
  const std::vector<ModelSql>& models = request.models;
  std::unordered_map<std::string_view, std::size_t> model_at; // placeholder -> index
  for (std::size_t i = 0; i < models.size(); ++i)
    model_at.emplace(models[i].names.placeholder, i);
  // Jobs in composing order, so that each graph is composed and freed soon after it is made.
  std::vector<std::size_t> jobs;
  std::vector<char> traced(models.size(), 0);
  for (const std::string& name : order) {
    auto it = model_at.find(name);
    if (it != model_at.end() && traced[it->second] == 0) {
      traced[it->second] = 1;
      jobs.push_back(it->second);
    }
  }
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (traced[i] == 0)
      jobs.push_back(i);
  }

  DiGraph col_graph;
  std::vector<std::vector<VellumarkCliError>> records(models.size());
  std::vector<VellumarkCliError> cycles;
  run_in_order<FoldedModel>(
      jobs.size(), threads.value_or(pool_threads(jobs.size())),
      [&](std::size_t job) {
        const std::size_t i = jobs[job];
        return fold_model(request, models[i], traced[i] != 0, filter);
      },
      [&](std::size_t job, FoldedModel&& folded) {
        records[jobs[job]] = std::move(folded.records);
        if (folded.graph)
          foundation::compose_into(col_graph, *folded.graph);
        if (folded.cycle)
          cycles.push_back(std::move(*folded.cycle));
      });
#ifdef __GLIBC__
  // The workers' allocator arenas keep what the trees freed; handing it back keeps the peak of
  // the output that follows on this thread near the size of what is alive.
  malloc_trim(0);
#endif
  for (auto& model_records : records)
    std::move(model_records.begin(), model_records.end(), std::back_inserter(errors));
  std::move(cycles.begin(), cycles.end(), std::back_inserter(errors));
  return col_graph;
}

} // namespace vellumark::lineage
