// The dbt profile of the project: where profiles.yml lies, its active output, the database
// name, and the warehouse connection opened through dbt's adapter layer.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include "foundation/atomic_file.hpp"
#include "foundation/error.hpp"
#include "foundation/files_and_directories.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/yaml_file.hpp"
#include "foundation/yaml_render.hpp"
#include "project/dbt_args.hpp"
#include "project/paths.hpp"
#include "project/project.hpp"
#include "project/yaml_mapping_editor.hpp"

namespace vellumark::project {

using foundation::Json;

namespace {

// Throws YamlKeyError with the key in quotes both when `mapping` is not a mapping and when it
// lacks the key, so a scalar document fails the same way as an absent key.
const Json& lookup(const Json& mapping, const std::string& key) {
  const Json* value = mapping.is_object() ? mapping.find(key) : nullptr;
  if (value == nullptr) {
    throw YamlKeyError("'" + key + "'");
  }
  return *value;
}

// YAML names need not be text: a number such as profile: 123 is looked up by its JSON text.
std::string key_text(const Json& value) {
  return value.is_string() ? value.str() : foundation::dumps(value);
}

} // namespace

std::string DBTProject::get_profiles_dir() const {
  // A set variable wins as it is, even when empty or when no profiles.yml lies in that directory;
  // only the two fallbacks are checked for the file.
  if (const char* from_env = std::getenv("DBT_PROFILES_DIR")) {
    return from_env;
  }
  if (path_exists(join_path(dbt_root_path, "profiles.yml"))) {
    return dbt_root_path;
  }
  std::string home_dbt = foundation::adjust_path("~/.dbt");
  if (path_exists(join_path(home_dbt, "profiles.yml"))) {
    return home_dbt;
  }
  throw foundation::VellumarkError("Could not find profiles.yml file");
}

std::pair<Json, Json> DBTProject::get_profile_target() {
  Json document = foundation::load_yaml_file(join_path(get_profiles_dir(), "profiles.yml"));
  // Reloads dbt_project_yml after profiles.yml is read, so a missing profiles.yml is reported
  // before a missing project file.
  get_project_yml_file();
  if (dbt_project_yml.is_null() || (dbt_project_yml.is_object() && dbt_project_yml.empty())) {
    throw foundation::VellumarkError("No dbt project yml found");
  }
  std::string profile_name = key_text(lookup(dbt_project_yml, "profile"));
  const Json& profile = lookup(document, profile_name);
  std::string target_name = key_text(lookup(profile, "target"));
  // Copied, not bound by reference: `document` is moved into the result next, and a reference into
  // it would no longer point at its contents.
  Json output = lookup(lookup(profile, "outputs"), target_name);
  return {std::move(document), std::move(output)};
}

void DBTProject::update_profile(const Json& details) {
  std::string path = join_path(get_profiles_dir(), "profiles.yml");
  // Written through a symbolic link, so that the link stays a link to the file it names.
  std::error_code error;
  if (std::filesystem::is_symlink(path, error)) {
    // When the link cannot be resolved, the link's own path is kept as the target of the write.
    if (auto resolved = std::filesystem::canonical(path, error); !error) {
      path = resolved.string();
    }
  }
  struct stat info {};
  // Keeps every permission bit, setuid, setgid and sticky included: a 0644 file is written back as
  // 0644; a file stat cannot read gets 0600.
  mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
  foundation::write_file_atomically(path, foundation::render_yaml_document(details), mode);
}

void DBTProject::get_db(bool force_read) {
  // A db holding a null value still counts as read, so only force_read looks again.
  if (db && !force_read) {
    return;
  }
  auto [document, output] = get_profile_target();
  // The first present key wins, even when it holds null: "project" before "database" before
  // "dbname".
  if (const Json* project = output.find("project")) {
    db = *project;
  } else if (const Json* database = output.find("database")) {
    db = *database;
  } else if (const Json* dbname = output.find("dbname")) {
    // dbt-postgres and dbt-redshift also take the database under its libpq name.
    db = *dbname;
  } else {
    throw foundation::VellumarkError("No database name found in profile target");
  }
}

ProfilePatcher DBTProject::patch_profile_temporarily(ProfilePatchTable dialect_attribute_dict) {
  return ProfilePatcher(std::move(dialect_attribute_dict));
}

SchemaSwitcher DBTProject::set_schema_temporarily(std::string schema_arg_name) {
  return SchemaSwitcher(std::move(schema_arg_name));
}

ProfilePatchTable SchemaSwitcher::table_for(const std::optional<std::string>& schema) const {
  if (!schema) {
    throw std::invalid_argument(schema_arg_name_ + " argument is required");
  }
  // Copies the shared table, so filling values never changes SCHEMA_HELPER; schema "analytics"
  // sets every dialect's "schema" and BigQuery's "dataset" to "analytics".
  ProfilePatchTable table = SCHEMA_HELPER;
  table.fill_values(Json(*schema));
  return table;
}

void DBTProject::get_dbt_connection() {
  DBTArgs args(get_profiles_dir(), dbt_root_path, std::nullopt, std::nullopt, Json::object(),
               std::nullopt);
  // Any connection held before is overwritten here without a disconnect request.
  connection = bridge().connect(args);
}

void DBTProject::close_dbt_connection() {
  std::optional<BridgeConnection> open = std::move(connection);
  // A moved-from optional still holds a value, so the reset is what leaves `connection` empty,
  // before the request, which may throw.
  connection.reset();
  // A handle that the present bridge does not own, or one left with no bridge at all, is dropped
  // without a request.
  if (open && bridge_ && bridge_->owns(open->handle)) {
    bridge_->request("disconnect", Json::object({{"connection", open->handle.id}}));
  }
}

QueryResult DBTProject::run_query(const std::string& sql, std::optional<int> limit) {
  // A missing connection, or one the current bridge does not own, is replaced by a fresh one
  // before the query runs.
  if (!connection || !bridge().owns(connection->handle)) {
    get_dbt_connection();
  }
  return bridge().query(*connection, sql, limit);
}

} // namespace vellumark::project
