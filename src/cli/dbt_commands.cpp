// parse, compile, docs-generate, dbt and get: drive dbt through the project model and print its
// texts unchanged in the envelope.
#include "cli/envelope.hpp"
#include "cli/handlers.hpp"
#include "cli/open_project.hpp"
#include "foundation/error.hpp"

namespace vellumark::cli {
namespace {

using foundation::Json;

// dbt's out and err texts go through unchanged as the string payloads, and success is copied from
// the tool result.
Json tool_envelope(const project::ToolResult& result) {
  return make_envelope(result.success, result.out, result.err);
}

} // namespace

void parse(const ProjectOnlyArgs& args) {
  auto proj = open_project(args.project);
  print_envelope(tool_envelope(proj.dbt_parse()));
}

void docs_generate(const ProjectOnlyArgs& args) {
  auto proj = open_project(args.project);
  print_envelope(tool_envelope(proj.dbt_docs_generate()));
}

void compile(const CompileArgs& args) {
  // The manifest is loaded up front only for several nodes or a nonzero depth. One node with both
  // depths at 0 opens the project without it.
  const bool manifest_req =
      args.node_ids.size() > 1 || args.predecessor_depth > 0 || args.successor_depth > 0;
  // An empty deferral directory is still passed to open_project, but it does not turn on defer for
  // the compile.
  const auto& deferral = args.deferral_target_dir;
  auto proj =
      open_project(args.project, {.deferral_target_dir = deferral, .manifest = manifest_req});
  print_envelope(
      tool_envelope(proj.dbt_compile(args.node_ids, {.predecessor_depth = args.predecessor_depth,
                                                     .successor_depth = args.successor_depth,
                                                     .defer = deferral && !deferral->empty()})));
}

// Errors from the dbt run become an error envelope through print_protected. A failure in
// open_project happens outside it and escapes.
void dbt(const PassThroughArgs& args) {
  auto proj = open_project(args.project);
  print_protected([&] { return tool_envelope(proj.run_dbt_command(args.extra_args)); });
}

// Only the first extra word is read. An unknown key still prints an envelope with success false,
// while a missing key throws.
void get(const PassThroughArgs& args) {
  auto proj = open_project(args.project);
  if (args.extra_args.empty()) {
    throw foundation::VellumarkError("get needs a key: dialect or version");
  }
  const std::string& key = args.extra_args.front();
  if (key == "dialect") {
    print_envelope(make_envelope(true, foundation::to_string(proj.dialect), ""));
  } else if (key == "version") {
    print_envelope(make_envelope(true, foundation::to_string(proj.version), ""));
  } else {
    print_envelope(make_envelope(false, "", "Unknown key " + key));
  }
}

} // namespace vellumark::cli
