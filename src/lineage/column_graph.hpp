// One model's column graph: an edge from each column a query level outputs to each column it
// reads, labelled with the ways it reads it ("ntype", kept as UsageKinds in the edge's label).
// Edges run downstream to upstream, like the model graph; folding and output happen later
// (graph_folding, graph_output).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "foundation/digraph.hpp"
#include "foundation/json_value.hpp"
#include "lineage/usage_kinds.hpp"
#include "sql/dialects/dialect.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::lineage {

// A query level of a model under the name its output columns carry: a CTE's name, or the
// model's relation placeholder for the main query and its set-operation branches.
struct ModelSource {
  std::string name;
  sql::Node* query = nullptr;
  // For a set-operation branch: the set operation's column names, by position, which the
  // branch's own projections take; empty when the projections' own names count.
  std::vector<std::string> output_names = {};
  // For a branch of a set operation matched by name at every level: the result's names; a
  // projection named otherwise reaches no output. Empty when there is no such filter.
  std::vector<std::string> matched_names = {};
};

// Narrows the query (for a set operation, its first branch's select) in place to the single
// `projection` (one of its projections, possibly taken off by an earlier call) and returns that
// select; nullptr when the query has no select to narrow.
sql::Node* lineage_select(sql::Node* expression, sql::Node* projection);

// Adds the edge "<source_name>.<output_name>" -> `to` (double quotes removed from the first) or
// merges `read_kinds` into an existing one; a self edge is never added, nor its nodes.
void add_column_edge(foundation::DiGraph& g, std::string_view source_name,
                     std::string_view output_name, const std::string& to, UsageKinds read_kinds);

// The column graph of one model's sources, in their order. Column references print in
// `dialect` without comments and without double quotes; the sources' select lists are narrowed
// in place.
foundation::DiGraph build_column_graph(const std::vector<ModelSource>& sources,
                                       const LineageFilter& filter, sql::Dialect dialect);

} // namespace vellumark::lineage
