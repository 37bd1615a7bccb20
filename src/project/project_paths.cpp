// Construction of the project model and the resolution of its paths.
#include <cstdlib>
#include <utility>

#include "foundation/atomic_file.hpp"
#include "foundation/error.hpp"
#include "foundation/files_and_directories.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/yaml_file.hpp"
#include "project/paths.hpp"
#include "project/project.hpp"
#include "project/stale_macro_files.hpp"

namespace vellumark::project {

using foundation::Json;

namespace {

// The version text split at "."; each part counts by its first digit.
std::vector<int> version_numbers(foundation::DBTVersion version) {
  std::vector<int> numbers;
  std::string_view text = foundation::to_string(version);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    if (end > start) {
      numbers.push_back(text[start] - '0');
    }
    start = end + 1;
  }
  return numbers;
}

bool yml_is_empty(const Json& document) {
  return document.is_null() || (document.is_object() && document.empty());
}

std::string text_of(const Json& value) {
  return value.is_string() ? value.str() : foundation::dumps(value);
}

bool given(const std::optional<std::string>& text) {
  return text && !text->empty();
}

} // namespace

DBTProject::DBTProject(const std::string& dbt_root_path_arg, foundation::DBTDialect dialect_arg,
                       foundation::DBTVersion version_arg,
                       const std::optional<std::string>& target_path_arg,
                       const std::optional<std::string>& deferral_target_path_arg,
                       bool manifest_req, bool catalog_req)
    : dialect(dialect_arg), version(version_arg) {
  dbt_root_path = foundation::adjust_path(dbt_root_path_arg);
  std::vector<int> numbers = version_numbers(version);
  dbt1_5 = numbers >= std::vector<int>{1, 5};
  dbt1_6 = numbers >= std::vector<int>{1, 6};
  if (given(target_path_arg)) {
    target_path = foundation::adjust_path(*target_path_arg);
  }
  get_project_yml_file();
  get_target_paths();
  get_macro_path();
  if (given(deferral_target_path_arg)) {
    deferral_target_path = foundation::adjust_path(*deferral_target_path_arg);
  }
  // A process killed in the middle of a profile patch leaves its backup behind: put the
  // original profile back before anything reads it.
  try {
    repair_interrupted_profile_patch(join_path(get_profiles_dir(), "profiles.yml"), false);
  } catch (const std::exception&) {
    // No profile yet: nothing to repair. Operations that need one report it themselves.
  }
  // Checked before any artifact is regenerated: otherwise a missing directory surfaces as a
  // dbt run that cannot enter it, which names neither the cause nor the path.
  if (!path_exists(dbt_root_path)) {
    throw foundation::VellumarkError("Project path do not exist: " + dbt_root_path);
  }
  if (!is_directory(dbt_root_path)) {
    throw foundation::VellumarkError("Project path is not a directory: " + dbt_root_path);
  }
  // A run killed mid-statement leaves its macro file, which every later dbt run would read.
  try {
    clean_stale_macro_files(foundation::adjust_path(join_path(dbt_root_path, macro_path)));
  } catch (const std::exception&) {
    // An unreadable macro directory: the dbt run that needs it reports it.
  }
  if (manifest_req) {
    mount_manifest();
  }
  if (catalog_req) {
    mount_catalog();
  }
}

DBTProject::~DBTProject() = default;
DBTProject::DBTProject(DBTProject&&) noexcept = default;
DBTProject& DBTProject::operator=(DBTProject&&) noexcept = default;

void DBTProject::get_project_yml_file() {
  std::string file = join_path(dbt_root_path, "dbt_project.yml");
  if (path_exists(file)) {
    dbt_project_yml = foundation::load_yaml_file(file);
  } else {
    dbt_project_yml = Json();
  }
}

void DBTProject::get_target_paths() {
  std::string default_target = join_path(dbt_root_path, "target");
  if (!target_path) {
    const char* from_env = std::getenv("DBT_TARGET_PATH");
    std::vector<int> numbers = version_numbers(version);
    numbers.resize(2, 0);
    if (from_env != nullptr) {
      target_path = join_path(dbt_root_path, from_env);
    } else if (yml_is_empty(dbt_project_yml)) {
      target_path = default_target;
    } else if (const Json* configured = dbt_project_yml.find("target-path");
               configured != nullptr && numbers <= std::vector<int>{1, 6}) {
      // dbt 1.7 no longer honours "target-path" of dbt_project.yml.
      target_path = join_path(dbt_root_path, text_of(*configured));
    } else {
      target_path = default_target;
    }
  }
  manifest_path = join_path(*target_path, "manifest.json");
  catalog_path = join_path(*target_path, "catalog.json");
  compiled_sql_path = join_path(*target_path, "compiled");
  run_sql_path = join_path(*target_path, "run");
  run_results_path = join_path(*target_path, "run_results.json");
}

std::string DBTProject::get_macro_path() {
  std::string default_macros = join_path(dbt_root_path, "macros");
  std::string chosen = default_macros;
  if (!yml_is_empty(dbt_project_yml)) {
    const Json* configured = dbt_project_yml.find("macro-paths");
    // An empty list names no directory: the default is kept, since the warehouse operations
    // must have somewhere to put their macro files.
    if (configured != nullptr && configured->is_array() && !configured->empty()) {
      std::vector<std::string> joined;
      for (const Json& entry : configured->as_array()) {
        joined.push_back(join_path(dbt_root_path, text_of(entry)));
      }
      bool has_default = false;
      for (const auto& entry : joined) {
        has_default = has_default || entry == default_macros;
      }
      chosen = has_default ? default_macros : joined.front();
    }
  }
  macro_path = chosen;
  return chosen;
}

std::string DBTProject::get_packages_path() {
  std::string chosen = join_path(dbt_root_path, "dbt_packages");
  if (!yml_is_empty(dbt_project_yml)) {
    if (const Json* configured = dbt_project_yml.find("packages-install-path")) {
      chosen = join_path(dbt_root_path, text_of(*configured));
    }
  }
  packages_path = chosen;
  return chosen;
}

BridgeClient& DBTProject::bridge() {
  if (!bridge_) {
    bridge_ = std::make_unique<BridgeClient>();
  }
  return *bridge_;
}

void DBTProject::abandon_bridge() {
  if (bridge_) {
    bridge_->abandon();
    bridge_.reset();
  }
  manifest_obj.reset();
  connection.reset();
}

} // namespace vellumark::project
