// parse, compile, docs-generate, dbt and get: drive dbt through the project model and print its
// texts unchanged in the envelope.
#include <limits>

#include "cli/envelope.hpp"
#include "cli/error_report.hpp"
#include "cli/handlers.hpp"
#include "foundation/error.hpp"
#include "project/project.hpp"

namespace vellumark::cli {
namespace {

using foundation::Json;

void print_tool_result(const project::ToolResult& result) {
  print_envelope(make_envelope(result.success, result.out, result.err));
}

int to_depth(std::int64_t value) {
  if (value > std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min())
    return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

} // namespace

void parse(const CommandArgs& args) {
  project::DBTProject proj(args.text("project_dir"), args.dialect(), args.version(),
                           args.text("target_dir"));
  print_tool_result(proj.dbt_parse());
}

void docs_generate(const CommandArgs& args) {
  project::DBTProject proj(args.text("project_dir"), args.dialect(), args.version(),
                           args.text("target_dir"));
  print_tool_result(proj.dbt_docs_generate());
}

void compile(const CommandArgs& args) {
  const auto& node_ids = args.list("node_id");
  const int predecessor_depth = to_depth(args.integer("predecessor_depth"));
  const int successor_depth = to_depth(args.integer("successor_depth"));
  const auto& deferral = args.optional_text("deferral_target_dir");
  const bool manifest_req = node_ids.size() > 1 || predecessor_depth > 0 || successor_depth > 0;
  const bool defer = deferral && !deferral->empty();
  project::DBTProject proj(args.text("project_dir"), args.dialect(), args.version(),
                           args.text("target_dir"), deferral, manifest_req);
  print_tool_result(proj.dbt_compile(node_ids, {.predecessor_depth = predecessor_depth,
                                                 .successor_depth = successor_depth,
                                                 .defer = defer}));
}

void dbt(const CommandArgs& args) {
  project::DBTProject proj(args.text("project_dir"), args.dialect(), args.version(),
                           args.text("target_dir"));
  Json envelope;
  try {
    auto result = proj.run_dbt_command(args.extra_args());
    envelope = make_envelope(result.success, result.out, result.err);
  } catch (const std::exception& e) {
    envelope = error_envelope(error_message(e));
  } catch (...) {
    envelope = error_envelope("unknown error");
  }
  print_envelope(envelope);
}

void get(const CommandArgs& args) {
  project::DBTProject proj(args.text("project_dir"), args.dialect(), args.version(),
                           args.text("target_dir"));
  if (args.extra_args().empty()) {
    throw foundation::VellumarkError("get needs a key: dialect or version");
  }
  const std::string& key = args.extra_args().front();
  if (key == "dialect") {
    print_envelope(make_envelope(true, foundation::to_string(proj.dialect), ""));
  } else if (key == "version") {
    print_envelope(make_envelope(true, foundation::to_string(proj.version), ""));
  } else {
    print_envelope(make_envelope(false, "", "Unknown key " + key));
  }
}

} // namespace vellumark::cli
