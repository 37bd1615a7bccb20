// lineage, validate, describe and preview: build the project model, hand it to the analysis and
// print the answer; errors after the project model exists become the error envelope.
#include <limits>
#include <memory>

#include "cli/envelope.hpp"
#include "cli/handlers.hpp"
#include "cli/open_project.hpp"
#include "foundation/error.hpp"
#include "lineage/table_lineage.hpp"

namespace vellumark::cli {
namespace {

using foundation::Json;

Json lineage_payload(const lineage::LineageResult& result) {
  Json errors = Json::array();
  for (const auto& error : result.errors)
    errors.push_back(error.to_dict());
  return Json::object({{"original_file_paths", result.file_paths},
                       {"lineage", result.col_graph_out},
                       {"table_lineage", result.table_graph_out},
                       {"errors", std::move(errors)}});
}

[[noreturn]] void not_built(const char* command, const char* missing) {
  throw foundation::VellumarkError(std::string(command) + " is not available in this build: " +
                                   missing + " is not part of it yet");
}

} // namespace

void lineage(const LineageArgs& args) {
  if (!args.table_only) {
    not_built("lineage without --table-only", "the column-level lineage analysis");
  }
  auto proj = std::make_unique<project::DBTProject>(
      open_project(args.project, {.manifest = true, .catalog = true}));
  print_protected([&] {
    // One level less than asked: the table graph adds the parents of the analysed models.
    const int predecessor_depth = args.predecessor_depth == std::numeric_limits<int>::min()
                                      ? args.predecessor_depth
                                      : args.predecessor_depth - 1;
    auto result = lineage::get_table_lineage_only(*proj, args.node_ids, predecessor_depth,
                                                  args.successor_depth);
    return make_envelope(true, lineage_payload(result), "");
  });
  // The process ends right after this: freeing a large manifest and catalog node by node would
  // take a third of the command's time, and the system reclaims the memory at once. A project
  // model that started a dbt bridge is closed properly.
  if (!proj->has_bridge())
    static_cast<void>(proj.release());
}

void validate(const ValidateArgs&) {
  not_built("validate", "the warehouse validation subsystem");
}

void describe(const DescribeArgs&) {
  not_built("describe", "the warehouse description subsystem");
}

void preview(const PreviewArgs&) {
  not_built("preview", "the warehouse preview subsystem");
}

} // namespace vellumark::cli
