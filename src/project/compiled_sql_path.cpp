// The compiled or run SQL path of one node under the target directory.
#include "foundation/error.hpp"
#include "project/compiled_sql_support.hpp"
#include "project/paths.hpp"
#include "project/project.hpp"

namespace vellumark::project {

using foundation::Json;
using foundation::VellumarkCliError;
using foundation::VellumarkErrorType;

// "model.pkg.orders" gives "orders"; an id with no dot is returned whole.
std::string node_name(const std::string& node_id) {
  auto dot = node_id.rfind('.');
  return dot == std::string::npos ? node_id : node_id.substr(dot + 1);
}

namespace {

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// "model.pkg.orders" gives "pkg", and "model.pkg" also gives "pkg"; an id with no dot throws.
std::string node_package(const std::string& node_id) {
  auto first = node_id.find('.');
  if (first == std::string::npos) {
    throw foundation::VellumarkError("Node id has no package part: " + node_id);
  }
  auto second = node_id.find('.', first + 1);
  return node_id.substr(first + 1,
                        second == std::string::npos ? std::string::npos : second - first - 1);
}

void add_file_not_found(std::vector<VellumarkCliError>& errors, const std::string& node_id,
                        std::string msg, foundation::DBTDialect dialect) {
  errors.push_back(VellumarkCliError{node_id, VellumarkErrorType::FILE_NOT_FOUND, std::move(msg),
                                     dialect, std::nullopt});
}

std::optional<std::string> DBTProject::get_compiled_sql_path(const std::string& node_id,
                                                             const CompiledSqlOptions& options) {
  std::vector<VellumarkCliError> own_errors;
  std::vector<VellumarkCliError>& sink = options.errors != nullptr ? *options.errors : own_errors;
  // Mounts the manifest first; force_read reads it again from disk.
  mount_manifest({.force_read = options.force_read});
  const Json* record = manifest->at("nodes").find(node_id);
  if (record == nullptr) {
    // A node missing from "nodes" falls back to the first entry that "disabled" lists under the
    // same id.
    if (const Json* disabled = manifest->find("disabled")) {
      const Json* entries = disabled->find(node_id);
      if (entries != nullptr && entries->is_array() && !entries->empty()) {
        record = &entries->at(std::size_t{0});
      }
    }
  }
  if (record == nullptr) {
    add_file_not_found(sink, node_id, "Node not found: " + node_name(node_id), dialect);
    return std::nullopt;
  }
  const std::string& base = options.get_run_sql ? run_sql_path : compiled_sql_path;
  // dbt writes a node that shares its file with others (a generic test of a properties file)
  // beneath that file's path, under the node's own `path`.
  std::string file = record->at("original_file_path").str();
  // The file name is compared, not the whole path. With file "models/schema.yml" and path
  // "not_null_orders_id.sql", the names differ, so file becomes
  // "models/schema.yml/not_null_orders_id.sql". With file "models/orders.sql" and path
  // "orders.sql", it stays as it is.
  if (const Json* path = record->find("path");
      path != nullptr && path->is_string() && base_name(path->str()) != base_name(file))
    file = join_path(file, path->str());
  // Gives base/package/file, for example base joined with "pkg/models/orders.sql".
  return join_path(join_path(base, node_package(node_id)), file);
}

} // namespace vellumark::project
