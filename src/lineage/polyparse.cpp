/*
 * Prepares one lineage request from a dbt project. It mounts the manifest and catalog, rebuilds
 * the model graph with sources, filters it to the selection, and gives each eligible node its
 * relation name and placeholder. It also fetches the compiled SQL of the selected models and
 * analyses and keys the catalog's columns by placeholder. process then runs process_sql_item on
 * one prepared model with tables that every model shares. polyparse runs it on each model in order
 * and merges the trees and texts into the result.
 */
#include "lineage/polyparse.hpp"

#include <unordered_map>
#include <unordered_set>

#include "lineage/relation_names.hpp"
#include "lineage/relation_placeholders.hpp"
#include "lineage/replace_relations.hpp"
#include "lineage/table_lineage.hpp"
#include "project/project.hpp"
#include "project/sql_dialect.hpp"
#include "sql/dialects/name_case.hpp"

namespace vellumark::lineage {

using foundation::DBTDialect;
using foundation::Json;

namespace {

bool eligible_resource(std::string_view type) {
  return type == "source" || type == "seed" || type == "model" || type == "analysis";
}

// Sources and seeds have no SQL of their own to analyse.
bool has_model_sql(std::string_view type) {
  return type == "model" || type == "analysis";
}

// Yields an empty view when the field is missing or not a string, which no eligibility test
// accepts.
std::string_view resource_type(const Json& record) {
  const Json* type = record.find("resource_type");
  return type != nullptr && type->is_string() ? type->as_string() : std::string_view();
}

std::string text_of(const Json* value) {
  return value != nullptr && value->is_string() ? value->str() : std::string();
}

// Empty text counts as blank too, since no non-space character is found.
bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A model whose file, or whose compiled code, holds nothing: dbt writes no compiled file for
// it, so asking for one would compile it in vain and report a missing file instead of an
// empty model.
bool empty_model(const Json& record) {
  // A blank compiled string marks the model empty whatever its raw code holds. Otherwise the first
  // raw field that is a string decides: raw_code of only spaces and newlines gives true. A record
  // with neither gives false.
  for (const char* key : {"compiled_code", "compiled_sql"}) {
    const Json* compiled = record.find(key);
    if (compiled != nullptr && compiled->is_string() && blank(compiled->as_string()))
      return true;
  }
  for (const char* key : {"raw_code", "raw_sql"}) {
    const Json* raw = record.find(key);
    if (raw != nullptr && raw->is_string())
      return blank(raw->as_string());
  }
  return false;
}

// The SQL of one model, or absent with the reason recorded: a model whose SQL cannot be had
// (dbt missing or failing to compile it) must not take the other models' lineage with it.
std::optional<std::string> compiled_sql_of(project::DBTProject& proj, const std::string& id,
                                           std::vector<foundation::VellumarkCliError>& errors) {
  try {
    // Problems the project reports go straight into `errors`; only an exception is turned into a
    // record here.
    return proj.get_compiled_sql(id, {.errors = &errors});
  } catch (const std::exception& e) {
    // Names the model by the part after the last dot: "model.shop.orders" gives "orders". An id
    // with no dot gives npos + 1, which is 0, so the whole id is used.
    const std::size_t dot = id.rfind('.');
    errors.push_back({id, foundation::VellumarkErrorType::FILE_NOT_FOUND,
                      "Compiled SQL not found for " + id.substr(dot + 1) + ": " + e.what(),
                      proj.dialect});
    return std::nullopt;
  }
}

// What one model reads where a relation name alone would name another node: the
// placeholders of its dependencies, by relation identity.
std::unordered_map<std::string, std::string>
reads_of(const Json& record, const PolyparseResult& result, sql::Dialect dialect) {
  std::unordered_map<std::string, std::string> reads;
  const Json* depends_on = record.find("depends_on");
  const Json* nodes = depends_on != nullptr ? depends_on->find("nodes") : nullptr;
  if (nodes == nullptr || !nodes->is_array())
    return reads;
  // Dependencies that are not strings, or that have no relation name or placeholder, are skipped.
  for (const Json& dependency : nodes->as_array()) {
    if (!dependency.is_string())
      continue;
    const std::string* relation = result.node_lookup.find(dependency.as_string());
    const std::string* own = result.node_placeholders.find(dependency.as_string());
    if (relation == nullptr || own == nullptr)
      continue;
    const std::string* shared = result.find_replace_dict.find(*relation);
    // A dependency is recorded only when its own placeholder differs from the one its relation
    // name maps to. A node that owns its relation's shared placeholder needs no entry, and a
    // missing shared entry records it as well.
    if (shared == nullptr || *shared != *own)
      reads.insert_or_assign(relation_identity(*relation, dialect), *own);
  }
  return reads;
}

// The manifest's "nodes" followed by its "sources"; a source replaces a node of the same id
// in that node's place.
foundation::OrderedMap<std::string, const Json*> merged_records(const Json& document) {
  foundation::OrderedMap<std::string, const Json*> merged;
  for (const char* section : {"nodes", "sources"}) {
    const Json* table = document.find(section);
    if (table == nullptr || !table->is_object())
      continue;
    for (const auto& [id, record] : table->as_object())
      merged.set(id, &record);
  }
  return merged;
}

// Keyed by each node's own placeholder: a model and a source over one table each have theirs.
SchemaReplaced
catalog_schema(const Json& catalog,
               const foundation::OrderedMap<std::string, std::string>& node_placeholders,
               DBTDialect dialect) {
  // Column names, type texts and placeholder keys are all folded the way the dialect folds
  // unquoted identifiers.
  const sql::CaseFold fold =
      sql::dialect_spec(project::to_sql_dialect(dialect)).identifier_case.unquoted;
  foundation::OrderedMap<std::string, sql::ColumnTypes> schema; // placeholder -> columns
  for (const auto& [id, record] : merged_records(catalog)) {
    // Catalog records are matched by their "unique_id" field, not by their key in the section.
    // Records whose node has no placeholder are dropped.
    const std::string* placeholder = node_placeholders.find(text_of(record->find("unique_id")));
    if (placeholder == nullptr)
      continue;
    sql::ColumnTypes columns;
    if (const Json* listed = record->find("columns"); listed != nullptr && listed->is_object()) {
      for (const auto& [name, column] : listed->as_object())
        columns.emplace_back(sql::fold_case(name, fold),
                             sql::fold_case(text_of(column.find("type")), fold));
    }
    schema.set(*placeholder, std::move(columns));
  }
  SchemaReplaced schema_replaced;
  // Placeholder keys are folded in a second pass; two placeholders that fold alike leave the later
  // one's columns.
  for (auto& [placeholder, columns] : schema)
    schema_replaced.set(sql::fold_case(placeholder, fold), std::move(columns));
  return schema_replaced;
}

} // namespace

PreparedRequest::PreparedRequest(project::DBTProject& proj,
                                 const std::optional<std::vector<std::string>>& node_ids,
                                 int adj_predecessor_depth, int adj_successor_depth,
                                 bool use_for_lineage)
    : dialect(proj.dialect), full_optimize_(use_for_lineage) {
  // The manifest supplies the records and the catalog supplies the column schema built further
  // down; both must be loaded before use.
  proj.mount_manifest();
  proj.mount_catalog();
  // Built afresh: a graph made earlier in the command may lack the sources and seeds, or
  // predate a manifest that a compile has just re-read.
  proj.build_model_graph({.include_sources = true, .rebuild = true});
  ModelSelection selection =
      filter_model_graph(*proj.model_graph, node_ids, adj_predecessor_depth, adj_successor_depth);
  result.table_dag = std::move(selection.table_dag);
  result.table_dag_with_parents = std::move(selection.table_dag_with_parents);
  // Sets for fast membership tests. The plain selection decides whose SQL is fetched, and the one
  // with parents decides whose file paths are kept.
  const std::unordered_set<std::string> selected(selection.full_node_list.begin(),
                                                 selection.full_node_list.end());
  const std::unordered_set<std::string> with_parents(selection.full_node_list_with_parents.begin(),
                                                     selection.full_node_list_with_parents.end());

  const foundation::OrderedMap<std::string, const Json*> records = merged_records(*proj.manifest);
  for (const auto& [id, record] : records) {
    if (!eligible_resource(resource_type(*record)))
      continue;
    // A node without a relation name gets no lookup entry, so it gets no placeholder, path or SQL
    // below.
    if (auto relation = proj.get_relation_name(id))
      result.node_lookup.set(id, *relation);
  }
  // Order matters: the placeholders are built from the lookup and from the find-replace
  // dictionary.
  result.find_replace_dict = build_find_replace_dict(result.node_lookup, proj.dialect);
  result.node_placeholders =
      build_node_placeholders(result.node_lookup, result.find_replace_dict, proj.dialect);

  foundation::OrderedMap<std::string, std::optional<std::string>> compiled_sql; // unique id -> SQL
  for (const auto& [id, record] : records) {
    const std::string* relation = result.node_lookup.find(id);
    if (relation == nullptr)
      continue;
    // File paths are kept for every node in the selection with its parents, sources and seeds
    // included, even when their SQL is not fetched.
    if (with_parents.count(id) != 0)
      result.table_nodes_original_file_paths.set(id, text_of(record->find("original_file_path")));
    if (selected.count(id) == 0 || !has_model_sql(resource_type(*record)))
      continue;
    // An empty model gets an empty string instead of a compile attempt; processing then reports it
    // as having no contents.
    if (empty_model(*record))
      compiled_sql.set(id, std::string());
    else
      compiled_sql.set(id, compiled_sql_of(proj, id, result.errors));
  }

  result.schema_replaced = catalog_schema(*proj.catalog, result.node_placeholders, proj.dialect);
  // When two ids share a relation name, the inverse keeps the one set last.
  for (const auto& [id, relation] : result.node_lookup)
    node_lookup_inv_.set(relation, id);
  for (const auto& [id, placeholder] : result.node_placeholders)
    written_.emplace(placeholder, *result.node_lookup.find(id));

  replacer_.emplace(result.find_replace_dict, proj.dialect);
  const sql::Dialect toolkit = project::to_sql_dialect(proj.dialect);
  for (auto& [id, sql] : compiled_sql) {
    if (!sql)
      continue; // recorded already
    // Each ModelNames holds a pointer to `written_`, which is why a request cannot be copied.
    // Models follow manifest order because `compiled_sql` was filled in record order.
    models.push_back({*result.node_lookup.find(id), std::move(*sql),
                      ModelNames{id, *result.node_placeholders.find(id),
                                 reads_of(**records.find(id), result, toolkit), &written_}});
  }
}

ProcessedItem PreparedRequest::process(const ModelSql& model,
                                       std::vector<foundation::VellumarkCliError>& errors) const {
  // The tables are references into this request, so an item must not outlive it.
  const ProjectTables tables{result.find_replace_dict, result.schema_replaced, node_lookup_inv_,
                             *replacer_};
  return process_sql_item(model.relation, model.sql, dialect, tables, errors, full_optimize_,
                          &model.names);
}

PolyparseResult polyparse(project::DBTProject& proj,
                          const std::optional<std::vector<std::string>>& node_ids,
                          int adj_predecessor_depth, int adj_successor_depth,
                          bool use_for_lineage) {
  PreparedRequest request(proj, node_ids, adj_predecessor_depth, adj_successor_depth,
                          use_for_lineage);
  PolyparseResult& result = request.result;
  // Models run one after another here, all adding to the same error list.
  for (const ModelSql& model : request.models) {
    ProcessedItem item = request.process(model, result.errors);
    // Keys are placeholders; a model whose key repeats an earlier one overwrites its entry.
    for (auto& [key, text] : item.compiled_sql_replaced)
      result.compiled_sql_replaced.set(key, std::move(text));
    for (auto& [key, tree] : item.compiled_ast_replaced)
      result.compiled_ast_replaced.set(key, std::move(tree));
  }
  // Moves the result out of the local request, which ends right after.
  return std::move(result);
}

} // namespace vellumark::lineage
