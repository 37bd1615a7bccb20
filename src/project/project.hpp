// DBTProject: the one object through which the system sees a dbt project: its paths, artifacts,
// model graph, dbt runs, compiled and run SQL, profile and warehouse connection.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/dialect.hpp"
#include "foundation/digraph.hpp"
#include "foundation/error_record.hpp"
#include "foundation/json_value.hpp"
#include "project/bridge_client.hpp"
#include "project/profile_helpers.hpp"
#include "project/profile_patch.hpp"

namespace vellumark::project {

// Standard output text, standard error text, success flag of one dbt run.
struct ToolResult {
  std::string out;
  std::string err;
  bool success = false;
  friend bool operator==(const ToolResult&, const ToolResult&) = default;
};

// How mount_manifest and mount_catalog treat a document already loaded and a file already on
// disk.
struct MountOptions {
  bool read = true;        // load the file into the project model
  bool force_read = false; // load it again even when it is already loaded
  bool force_run = false;  // regenerate the file with dbt first, even when it exists
};

// What build_model_graph keeps and whether it builds a graph it already has again.
struct ModelGraphOptions {
  bool include_sources = false; // keep sources and seeds as nodes
  bool rebuild = false;         // build again even when a graph exists
};

// How generate_run_dbt_command builds a dbt argument list and run_dbt_command runs it.
struct DbtCommandOptions {
  std::optional<std::vector<std::string>> cli_args = std::nullopt; // after the command
  bool write_json = false;
  bool dbt_cache = false;
  // dbt 1.5 and later start from the parsed manifest object; no flag of the argument list, so
  // generate_run_dbt_command leaves it aside.
  bool use_manifest_obj = false;
  bool defer = false; // defer to the deferral target's state
};

// How get_compiled_sql_path and get_compiled_sql find a node's file.
struct CompiledSqlOptions {
  bool force_read = false; // read the manifest again first
  // Error records go here; without a list they go to one of the call's own.
  std::vector<foundation::VellumarkCliError>* errors = nullptr;
  bool get_run_sql = false; // the run SQL file instead of the compiled one
  // get_compiled_sql compiles the node first, deferring to the deferral target's state; where
  // the file lies does not depend on it.
  bool defer = false;
};

// How dbt_compile runs dbt's compile.
struct CompileOptions {
  bool write_json = true;
  bool dbt_cache = false;
  // The selection grows by these many generations of parents and children (nullopt: all).
  std::optional<int> predecessor_depth = 0;
  std::optional<int> successor_depth = 0;
  bool update_manifest = false;  // read the manifest again afterwards, whatever dbt reported
  bool prevent_recursion = true; // adds "-f" to the compile
  bool defer = false;            // defer to the deferral target's state
};

// How generate_run_sql_files has dbt run each node and waits for its run SQL file.
struct RunSqlOptions {
  bool write_json = true;
  bool dbt_cache = false;
  // The selection grows by these many generations of parents and children (nullopt: all).
  std::optional<int> predecessor_depth = 0;
  std::optional<int> successor_depth = 0;
  bool update_manifest = false;   // read the manifest again afterwards
  bool prevent_recursion = false; // adds "-f" to each run
  double time_limit = 10;         // seconds to wait for one node's file
  double time_increment = 0.1;    // seconds between two looks at it
};

// Module name -> (old text, new text) pairs, both in the order they are applied.
using ModulePatchTable =
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;
// Dialect -> module patch table.
using DialectModulePatchMap = std::map<foundation::DBTDialect, ModulePatchTable>;
// The wrapping operation made by patch_module_temporarily (project/module_patcher.hpp).
class ModulePatcher;

class DBTProject {
public:
  static constexpr int max_threads = 4;

  // Throws "Project path do not exist: <path>" when nothing exists at the project directory.
  // Empty texts count as not given.
  DBTProject(const std::string& dbt_root_path, foundation::DBTDialect dialect,
             foundation::DBTVersion version,
             const std::optional<std::string>& target_path = std::nullopt,
             const std::optional<std::string>& deferral_target_path = std::nullopt,
             bool manifest_req = false, bool catalog_req = false);
  ~DBTProject();
  DBTProject(const DBTProject&) = delete;
  DBTProject& operator=(const DBTProject&) = delete;
  DBTProject(DBTProject&&) noexcept;
  DBTProject& operator=(DBTProject&&) noexcept;

  // --- artifacts ---------------------------------------------------------------------------
  void mount_manifest(const MountOptions& options = {});

  // --- model graph, selection, relation names ----------------------------------------------
  void build_model_graph(const ModelGraphOptions& options = {});
  std::vector<std::string> get_ancestors_and_descendants(const std::vector<std::string>& node_ids,
                                                         std::optional<int> predecessor_depth,
                                                         std::optional<int> successor_depth);
  std::optional<std::string> get_relation_name(const std::string& node_id);

  void mount_catalog(const MountOptions& options = {});
  void save_catalog();

  // --- paths -------------------------------------------------------------------------------
  void get_project_yml_file();
  void get_target_paths();
  std::string get_macro_path();
  std::string get_packages_path();

  // --- dbt runs ----------------------------------------------------------------------------
  InProcessRunResult dbt_runner(const std::vector<std::string>& command,
                                bool use_manifest_obj = false);
  ToolResult dbt_cli(const std::vector<std::string>& command);
  std::vector<std::string> generate_run_dbt_command(const std::vector<std::string>& command,
                                                    const DbtCommandOptions& options = {}) const;
  ToolResult run_dbt_command(const std::vector<std::string>& command,
                             const DbtCommandOptions& options = {});
  ToolResult dbt_parse();
  std::vector<std::string> get_node_list(const std::optional<std::vector<std::string>>& node_ids,
                                         std::optional<int> predecessor_depth,
                                         std::optional<int> successor_depth);
  ToolResult dbt_compile(const std::optional<std::vector<std::string>>& node_ids,
                         const CompileOptions& options = {});
  ToolResult dbt_docs_generate(bool compile = false);

  // --- compiled and run SQL ----------------------------------------------------------------
  std::optional<std::string> get_compiled_sql_path(const std::string& node_id,
                                                   const CompiledSqlOptions& options = {});
  std::optional<std::string> get_compiled_sql(const std::string& node_id,
                                              const CompiledSqlOptions& options = {});

  // --- run results -------------------------------------------------------------------------
  // The document, or null when the file is missing.
  foundation::Json get_run_results();
  void dump_run_results_from_dir(const std::string& dir_path);

  // --- profile -----------------------------------------------------------------------------
  std::string get_profiles_dir() const;
  // (the whole profiles document, the active output)
  std::pair<foundation::Json, foundation::Json> get_profile_target();
  // Writes `details` as the whole new profiles.yml (replacing the file atomically, keeping its
  // mode).
  void update_profile(const foundation::Json& details);
  void get_dbt_connection();
  // Closes the connection that get_dbt_connection opened (none: nothing to do) and unsets it.
  void close_dbt_connection();

  static ModulePatcher patch_module_temporarily(DialectModulePatchMap dialect_module_dict);
  // Wrapping operations: the wrapper takes the project first, then the wrapped operation's
  // arguments, and restores profiles.yml on every way out (signals included).
  static ProfilePatcher patch_profile_temporarily(ProfilePatchTable dialect_attribute_dict);
  // The wrapper takes the project, then the schema (nullopt raises "<schema_arg_name> argument
  // is required"), then the remaining arguments of the wrapped operation.
  static SchemaSwitcher set_schema_temporarily(std::string schema_arg_name);

  // --- run SQL generation (one child process per node) ------------------------------------
  ToolResult
  generate_run_sql_files(const std::optional<std::vector<std::string>>& node_ids = std::nullopt,
                         const RunSqlOptions& options = {});

  void get_db(bool force_read = false);

  // --- the bridge and queries on the warehouse connection ----------------------------------
  // Started on first use, kept for the life of the project model.
  BridgeClient& bridge();
  bool has_bridge() const { return bridge_ != nullptr; }
  // For a forked child: drops the parent's bridge without talking to it.
  void abandon_bridge();
  // Runs `sql` on `connection` (get_dbt_connection first when there is none).
  QueryResult run_query(const std::string& sql, std::optional<int> limit = std::nullopt);

  // --- members -----------------------------------------------------------------------------
  std::string compiled_sql_path;
  std::string run_sql_path;
  std::string manifest_path;
  std::string catalog_path;
  std::string run_results_path;
  std::optional<std::string> target_path;
  std::optional<std::string> deferral_target_path;
  std::string macro_path;
  std::optional<foundation::Json> manifest;
  std::optional<BridgeHandle> manifest_obj;
  std::optional<foundation::DiGraph> model_graph;
  std::optional<foundation::Json> catalog;
  // Present once read; holds null when the file is missing.
  std::optional<foundation::Json> run_results;
  // Null when the project has no dbt_project.yml.
  foundation::Json dbt_project_yml;
  bool dbt1_5 = false;
  bool dbt1_6 = false;
  // The value found in the active output, as it is there (text, or null when the key holds
  // null).
  std::optional<foundation::Json> db;

  std::string dbt_root_path;
  foundation::DBTDialect dialect;
  foundation::DBTVersion version;
  std::optional<std::string> packages_path;
  std::optional<BridgeConnection> connection;

private:
  std::unique_ptr<BridgeClient> bridge_;
};

} // namespace vellumark::project
