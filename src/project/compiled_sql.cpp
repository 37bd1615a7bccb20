// The compiled and run SQL of one node: its path under the target directory, and its text,
// produced by dbt first when missing (or always with deferral).
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/atomic_file.hpp"
#include "foundation/error.hpp"
#include "foundation/process.hpp"
#include "project/dbt_failure.hpp"
#include "project/paths.hpp"
#include "project/project.hpp"

namespace vellumark::project {

using foundation::Json;
using foundation::VellumarkCliError;
using foundation::VellumarkErrorType;

namespace {

std::string node_name(const std::string& node_id) {
  auto dot = node_id.rfind('.');
  return dot == std::string::npos ? node_id : node_id.substr(dot + 1);
}

std::string node_package(const std::string& node_id) {
  auto first = node_id.find('.');
  if (first == std::string::npos) {
    throw foundation::VellumarkError("Node id has no package part: " + node_id);
  }
  auto second = node_id.find('.', first + 1);
  return node_id.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                : second - first - 1);
}

bool is_not_found(const std::system_error& error) {
  return error.code().value() == ENOENT &&
         (error.code().category() == std::generic_category() ||
          error.code().category() == std::system_category());
}

void add_record(std::vector<VellumarkCliError>& errors, const std::string& node_id,
                std::string msg, foundation::DBTDialect dialect) {
  errors.push_back(VellumarkCliError{node_id, VellumarkErrorType::FILE_NOT_FOUND, std::move(msg),
                                     dialect, std::nullopt});
}

}  // namespace

std::optional<std::string> DBTProject::get_compiled_sql_path(
    const std::string& node_id, bool force_read, std::vector<VellumarkCliError>* errors,
    bool get_run_sql) {
  std::vector<VellumarkCliError> own_errors;
  std::vector<VellumarkCliError>& sink = errors != nullptr ? *errors : own_errors;
  mount_manifest(true, force_read);
  const Json* record = manifest->at("nodes").find(node_id);
  if (record == nullptr) {
    if (const Json* disabled = manifest->find("disabled")) {
      const Json* entries = disabled->find(node_id);
      if (entries != nullptr && entries->is_array() && !entries->empty()) {
        record = &entries->at(std::size_t{0});
      }
    }
  }
  if (record == nullptr) {
    add_record(sink, node_id, "Node not found: " + node_name(node_id), dialect);
    return std::nullopt;
  }
  const std::string& base = get_run_sql ? run_sql_path : compiled_sql_path;
  return join_path(join_path(base, node_package(node_id)),
                   record->at("original_file_path").str());
}

std::optional<std::string> DBTProject::get_compiled_sql(const std::string& node_id,
                                                        bool force_read,
                                                        std::vector<VellumarkCliError>* errors,
                                                        bool get_run_sql, bool defer) {
  std::vector<VellumarkCliError> own_errors;
  std::vector<VellumarkCliError>& sink = errors != nullptr ? *errors : own_errors;
  std::optional<std::string> path = get_compiled_sql_path(node_id, force_read, &sink, get_run_sql);
  if (!path) {
    return std::nullopt;
  }
  std::string missing = std::string(get_run_sql ? "Run" : "Compiled") + " SQL not found for " +
                        node_name(node_id);
  try {
    if (!path_exists(*path) || defer) {
      if (get_run_sql) {
        generate_run_sql_files();
      } else {
        ToolResult result = dbt_compile(std::vector<std::string>{node_id}, true, false, 0, 0,
                                        defer, true, defer);
        // A deferred compile that fails leaves the older file in place: it must not be
        // handed back as the deferred result.
        if (defer && !result.success) {
          add_record(sink, node_id, dbt_failure_message(missing + ": dbt compile", result),
                     dialect);
          return std::nullopt;
        }
      }
    }
    return foundation::read_file(*path);
  } catch (const std::system_error& error) {
    if (!is_not_found(error)) {
      throw;
    }
    add_record(sink, node_id, missing, dialect);
    return std::nullopt;
  }
}

}  // namespace vellumark::project
