// lineage, validate, describe and preview: build the project model, hand it to the analysis and
// print the answer; errors after the project model exists become the error envelope.
#include <limits>
#include <memory>

#include "cli/envelope.hpp"
#include "cli/error_report.hpp"
#include "cli/handlers.hpp"
#include "foundation/error.hpp"
#include "lineage/table_lineage.hpp"
#include "project/project.hpp"

namespace vellumark::cli {
namespace {

using foundation::Json;

int clamp_to_int(std::int64_t value) {
  if (value > std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min())
    return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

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

void lineage(const CommandArgs& args) {
  if (!args.flag("table_only")) {
    not_built("lineage without --table-only", "the column-level lineage analysis");
  }
  auto proj = std::make_unique<project::DBTProject>(
      args.text("project_dir"), args.dialect(), args.version(), args.text("target_dir"),
      std::nullopt, /*manifest_req=*/true, /*catalog_req=*/true);
  std::string line;
  try {
    // One level less than asked: the table graph adds the parents of the analysed models.
    int predecessor_depth = clamp_to_int(args.integer("predecessor_depth"));
    predecessor_depth = predecessor_depth == std::numeric_limits<int>::min()
                            ? predecessor_depth
                            : predecessor_depth - 1;
    auto result = lineage::get_table_lineage_only(*proj, args.list("node_id"), predecessor_depth,
                                                  clamp_to_int(args.integer("successor_depth")));
    line = encode_envelope(make_envelope(true, lineage_payload(result), ""));
  } catch (const std::exception& e) {
    line = encode_envelope(error_envelope(error_message(e)));
  } catch (...) {
    line = encode_envelope(error_envelope("unknown error"));
  }
  write_line(line);
  // The process ends right after this: freeing a large manifest and catalog node by node would
  // take a third of the command's time, and the system reclaims the memory at once. A project
  // model that started a dbt bridge is closed properly.
  if (!proj->has_bridge())
    static_cast<void>(proj.release());
}

void validate(const CommandArgs&) {
  not_built("validate", "the warehouse validation subsystem");
}

void describe(const CommandArgs&) {
  not_built("describe", "the warehouse description subsystem");
}

void preview(const CommandArgs&) {
  not_built("preview", "the warehouse preview subsystem");
}

} // namespace vellumark::cli
