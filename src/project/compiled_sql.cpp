// The compiled and run SQL of one node: its path under the target directory, and its text,
// produced by dbt first when missing (or always with deferral).
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/atomic_file.hpp"
#include "foundation/error.hpp"
#include "foundation/process.hpp"
#include "project/compiled_sql_support.hpp"
#include "project/paths.hpp"
#include "project/project.hpp"

namespace vellumark::project {

using foundation::Json;
using foundation::VellumarkCliError;
using foundation::VellumarkErrorType;

namespace {

bool is_not_found(const std::system_error& error) {
  return error.code().value() == ENOENT && (error.code().category() == std::generic_category() ||
                                            error.code().category() == std::system_category());
}

} // namespace

std::optional<std::string> DBTProject::get_compiled_sql(const std::string& node_id,
                                                        const CompiledSqlOptions& options) {
  std::vector<VellumarkCliError> own_errors;
  std::vector<VellumarkCliError>& sink = options.errors != nullptr ? *options.errors : own_errors;
  CompiledSqlOptions path_options = options;
  path_options.errors = &sink;
  std::optional<std::string> path = get_compiled_sql_path(node_id, path_options);
  const bool get_run_sql = options.get_run_sql;
  const bool defer = options.defer;
  if (!path) {
    return std::nullopt;
  }
  std::string missing =
      std::string(get_run_sql ? "Run" : "Compiled") + " SQL not found for " + node_name(node_id);
  try {
    if (!path_exists(*path) || defer) {
      if (get_run_sql) {
        generate_run_sql_files();
      } else {
        ToolResult result = dbt_compile(std::vector<std::string>{node_id},
                                        {.update_manifest = defer, .defer = defer});
        // A deferred compile that fails leaves the older file in place: it must not be
        // handed back as the deferred result.
        if (defer && !result.success) {
          add_file_not_found(sink, node_id, missing, dialect);
          return std::nullopt;
        }
      }
    }
    return foundation::read_file(*path);
  } catch (const std::system_error& error) {
    if (!is_not_found(error)) {
      throw;
    }
    add_file_not_found(sink, node_id, missing, dialect);
    return std::nullopt;
  }
}

} // namespace vellumark::project
