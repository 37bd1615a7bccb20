#include "warehouse/schema_clone.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "foundation/ascii.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/dbt_errors.hpp"
#include "foundation/error.hpp"
#include "foundation/json_writer.hpp"
#include "project/templates.hpp"
#include "warehouse/clone_statements.hpp"
#include "warehouse/macro_runner.hpp"
#include "warehouse/task_pool.hpp"
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse {

namespace {

namespace fs = std::filesystem;
using foundation::Json;
using project::DBTProject;
using project::ToolResult;

std::string text_of(const Json& value) {
  return value.is_string() ? value.str() : foundation::dumps(value);
}

std::string text_at(const Json& node, std::string_view key) {
  const Json* value = node.find(key);
  return value != nullptr && !value->is_null() ? text_of(*value) : "";
}

std::string materialization(const Json& node) {
  const Json* config = node.find("config");
  return config != nullptr ? text_at(*config, "materialized") : "";
}

bool enabled(const Json& node) {
  const Json* config = node.find("config");
  const Json* flag = config != nullptr ? config->find("enabled") : nullptr;
  return flag == nullptr || !flag->is_bool() || flag->as_bool();
}

// Only relations that hold rows are copied; views are rebuilt by dbt, the rest has no table.
bool has_table(const Json& node) {
  const std::string type = text_at(node, "resource_type");
  if (type == "seed" || type == "snapshot")
    return true;
  const std::string kind = materialization(node);
  return type == "model" && (kind == "table" || kind == "incremental");
}

bool is_view(const Json& node) {
  return text_at(node, "resource_type") == "model" && materialization(node) == "view";
}

std::string relation_alias(const Json& node) {
  const std::string alias = text_at(node, "alias");
  return alias.empty() ? text_at(node, "name") : alias;
}

// The database for the macro's first line; some targets name their database by its file.
std::string target_database(DBTProject& proj) {
  try {
    proj.get_db();
    return text_of(*proj.db);
  } catch (const foundation::VellumarkError&) {
    if (!warehouse_record(proj.dialect).database_from_file)
      throw;
    const Json output = proj.get_profile_target().second;
    return fs::path(text_at(output, "path")).stem().string();
  }
}

std::string target_schema(DBTProject& proj) {
  const Json output = proj.get_profile_target().second;
  const std::string schema = text_at(output, "schema");
  if (!schema.empty())
    return schema;
  const std::string_view default_schema = warehouse_record(proj.dialect).default_schema;
  return default_schema.empty() ? text_at(output, "dataset") : std::string(default_schema);
}

// A clone schema must never be one that production lives in: dropping or replacing it would
// destroy production data.
void refuse_production(const std::optional<std::string>& clone_schema,
                       const std::set<std::string>& production) {
  if (!clone_schema)
    return; // the schema switch reports it
  if (clone_schema->empty())
    throw foundation::VellumarkError("clone_schema must not be empty");
  for (const auto& schema : production)
    if (!schema.empty() && foundation::equals_ascii_case_blind(schema, *clone_schema))
      throw foundation::VellumarkError("clone_schema " + *clone_schema + " is a production schema");
}

// dbt reads a full node id as a path of the project's tree and selects nothing by it; the fqn
// selects exactly the node.
std::string view_selector(const Json& node) {
  std::string joined;
  if (const Json* fqn = node.find("fqn"); fqn != nullptr && fqn->is_array())
    for (const Json& part : fqn->as_array())
      joined += (joined.empty() ? "" : ".") + text_of(part);
  return "fqn:" + joined;
}

ToolResult run_clone_macro(DBTProject& proj, std::string prefix, std::string contents) {
  MacroRequest request;
  request.macro_name_prefix = prefix;
  request.macro_file_prefix = prefix;
  request.macro_template = project::BASIC_MACRO_TEMPLATE;
  request.macro_contents = std::move(contents);
  request.contents_kind = MacroContents::Jinja;
  MacroRunResult run = generate_and_execute_macro(proj, request);
  // dbt's own verdict counts as much as its console markers.
  const bool ok = run.success && !foundation::DBTError::has_dbt_error(run.out);
  return {std::move(run.out), std::move(run.err), ok};
}

ToolResult delete_in_switch(DBTProject& proj, const std::optional<std::string>& clone_schema,
                            bool dry_run) {
  const std::string db = target_database(proj);
  return run_clone_macro(proj, "delete_clone_schema",
                         delete_clone_macro(proj.dialect, db, *clone_schema, dry_run));
}

ToolResult create_in_switch(DBTProject& proj, const std::optional<std::string>& clone_schema,
                            const CloneRequest& request) {
  proj.mount_manifest();
  const std::string db = target_database(proj);
  const std::vector<std::string> node_list =
      proj.get_node_list(request.node_ids, request.predecessor_depth, request.successor_depth);
  CloneMacroInput input;
  input.dialect = proj.dialect;
  input.db = db;
  input.prod_db = request.prod_db;
  input.prod_schema = request.prod_schema;
  input.clone_schema = *clone_schema;
  input.dry_run = request.dry_run;
  std::vector<std::string> view_selectors;
  std::set<std::string> production = {request.prod_schema};
  const Json& nodes = proj.manifest->at("nodes");
  for (const auto& id : node_list) {
    const Json& node = nodes.at(id);
    if (!enabled(node))
      continue;
    if (is_view(node))
      view_selectors.push_back(view_selector(node));
    if (!has_table(node))
      continue;
    // A node with a schema of its own lives outside the production schema.
    const Json* config = node.find("config");
    const bool own_schema = config != nullptr && !text_at(*config, "schema").empty();
    const std::string schema = own_schema ? text_at(node, "schema") : request.prod_schema;
    production.insert(schema);
    input.tables.push_back({text_at(node, "database"), schema, relation_alias(node)});
  }
  refuse_production(clone_schema, production);

  ToolResult macro = run_clone_macro(proj, "production_clone", create_clone_macro(input));
  if (!macro.success || view_selectors.empty() || request.dry_run)
    return macro;

  std::vector<std::string> command = {"run", "-s"};
  command.insert(command.end(), view_selectors.begin(), view_selectors.end());
  ToolResult views = proj.run_dbt_command(command);
  bool ok = views.success;
  if (views.out.find("Nothing to do") != std::string::npos) {
    ok = false;
    views.err += "The view rebuild selected no view\n";
  }
  return {views.out + "\n\n" + macro.out, views.err, ok};
}

} // namespace

ToolResult delete_clone_schema(DBTProject& proj, const std::optional<std::string>& clone_schema,
                               bool dry_run) {
  // The manifest may describe the clone by now: only the profile names production here; the
  // marker check in the macro guards the rest.
  refuse_production(clone_schema, {target_schema(proj)});
  return DBTProject::set_schema_temporarily("clone_schema")(delete_in_switch)(proj, clone_schema,
                                                                              dry_run);
}

ToolResult create_clone(DBTProject& proj, const std::optional<std::string>& clone_schema,
                        const CloneRequest& request) {
  // The manifest may describe the clone by now: only the profile names production here; the
  // marker check in the macro guards the rest.
  refuse_production(clone_schema, {target_schema(proj)});
  return DBTProject::set_schema_temporarily("clone_schema")(create_in_switch)(proj, clone_schema,
                                                                              request);
}

ToolResult generate_cloned_run_sql_files(DBTProject& proj,
                                         const std::optional<std::string>& clone_schema,
                                         const std::optional<std::vector<std::string>>& node_ids) {
  refuse_production(clone_schema, {});
  auto generate = [](DBTProject& self, const std::optional<std::string>&,
                     const std::optional<std::vector<std::string>>& ids) {
    return self.generate_run_sql_files(ids);
  };
  return DBTProject::set_schema_temporarily("clone_schema")(generate)(proj, clone_schema, node_ids);
}

std::string query_of_run_sql(const std::string& run_sql) {
  // "create [or replace] [transient|temporary] table|view NAME as ( QUERY );" as the adapters
  // write it; a column list before "as" (a contract) means something else, kept whole.
  static const std::regex DDL(R"(^\s*create\b[^(]*?\bas\s*\(([\s\S]*)\)\s*;?\s*$)",
                              std::regex::icase);
  std::smatch match;
  if (std::regex_match(run_sql, match, DDL))
    return match[1].str();
  return run_sql;
}

Json get_run_costs(DBTProject& proj, const std::optional<std::vector<std::string>>& node_ids,
                   int successor_depth, int predecessor_depth) {
  const std::vector<std::string> node_list =
      proj.get_node_list(node_ids, predecessor_depth, successor_depth);
  CompiledSqlList sql_list;
  for (const auto& id : node_list) {
    std::vector<foundation::VellumarkCliError> errors;
    // A missing run SQL file would be made by dbt run against the active target: compile
    // instead.
    std::optional<std::string> run_path =
        proj.get_compiled_sql_path(id, {.errors = &errors, .get_run_sql = true});
    std::error_code missing;
    if (run_path && fs::is_regular_file(*run_path, missing))
      sql_list.push_back(query_of_run_sql(foundation::read_file(*run_path)));
    else
      sql_list.push_back(proj.get_compiled_sql(id, {.errors = &errors}));
  }
  return get_validation_parallel(proj, node_list, {.compiled_sql_list = std::move(sql_list)})
      .stdout_payload;
}

} // namespace vellumark::warehouse
