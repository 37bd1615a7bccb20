// lineage, validate, describe and preview: build the project model, hand it to the analysis and
// print the answer; errors after the project model exists become the error envelope.
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "cli/envelope.hpp"
#include "cli/handlers.hpp"
#include "cli/open_project.hpp"
#include "foundation/dbt_errors.hpp"
#include "foundation/error.hpp"
#include "lineage/lineage.hpp"
#include "lineage/table_lineage.hpp"
#include "warehouse/task_pool.hpp"

namespace vellumark::cli {
namespace {

using foundation::Json;

// {"original_file_paths", "lineage", "table_lineage", "errors"}: everything but the column
// graph is made here, so that writing cannot fail halfway.
PayloadWriter lineage_payload(lineage::LineageResult& result) {
  Json errors = Json::array();
  for (const auto& error : result.errors)
    errors.push_back(error.to_dict());
  return [&result, errors = std::move(errors)](foundation::TextSink& out) {
    out.text() += R"({"original_file_paths": )";
    append_encoded(out, result.file_paths);
    out.text() += R"(, "lineage": )";
    result.col_graph_out.write(out);
    out.text() += R"(, "table_lineage": )";
    append_encoded(out, result.table_graph_out);
    out.text() += R"(, "errors": )";
    append_encoded(out, errors);
    out.text() += '}';
  };
}

// A deferral directory given as the empty text defers nothing.
bool defer_flag(const std::optional<std::string>& deferral_target_dir) {
  return deferral_target_dir && !deferral_target_dir->empty();
}

} // namespace

void lineage(const LineageArgs& args) {
  auto proj = std::make_unique<project::DBTProject>(
      open_project(args.project, {.manifest = true, .catalog = true}));
  std::optional<lineage::LineageResult> result;
  print_streamed([&] {
    // One level less than asked: the table graph adds the parents of the analysed models.
    const int predecessor_depth = args.predecessor_depth == std::numeric_limits<int>::min()
                                      ? args.predecessor_depth
                                      : args.predecessor_depth - 1;
    result = args.table_only
                 ? lineage::get_table_lineage_only(*proj, args.node_ids, predecessor_depth,
                                                   args.successor_depth)
                 : lineage::get_lineage(*proj, args.node_ids, std::max(predecessor_depth, 0),
                                        args.successor_depth, args.filter);
    return lineage_payload(*result);
  });
  // The process ends right after this: freeing a large manifest and catalog, or the column
  // graph, node by node would take a good part of the command's time, and the system reclaims
  // the memory at once. A project model that started a dbt bridge is closed properly.
  if (result)
    result->col_graph_out.leave_to_exit();
  if (!proj->has_bridge())
    static_cast<void>(proj.release());
}

void validate(const ValidateArgs& args) {
  const bool manifest_req = !args.recompile || args.node_ids.size() > 1;
  auto proj = open_project(args.project, {.deferral_target_dir = args.deferral_target_dir,
                                          .manifest = manifest_req,
                                          .catalog = !args.only_check_database});
  print_protected([&] {
    return foundation::DBTError::adj_dbt_output(
        warehouse::get_validation_parallel(proj, args.node_ids,
                                           {.recompile = args.recompile,
                                            .only_check_database = args.only_check_database,
                                            .defer = defer_flag(args.deferral_target_dir)}));
  });
}

void describe(const DescribeArgs& args) {
  auto proj = open_project(args.project, {.deferral_target_dir = args.deferral_target_dir});
  print_protected([&] {
    return foundation::DBTError::adj_dbt_output(warehouse::describe_parallel(
        proj, args.node_ids, args.update, defer_flag(args.deferral_target_dir)));
  });
}

void preview(const PreviewArgs& args) {
  const bool manifest_req = !args.recompile || args.node_ids.size() > 1;
  auto proj = open_project(
      args.project, {.deferral_target_dir = args.deferral_target_dir, .manifest = manifest_req});
  print_protected([&] {
    return foundation::DBTError::adj_dbt_output(
        warehouse::query_preview_parallel(proj, args.node_ids,
                                          {.limit = args.limit,
                                           .recompile = args.recompile,
                                           .defer = defer_flag(args.deferral_target_dir)}));
  });
}

} // namespace vellumark::cli
