/*
 * Qualifies a parsed model against its catalog schema and turns its column problems into error
 * records. qualify_sql_item aliases bare relation names, fills USING gaps and qualifies with the
 * schema. It then undoes pivot renames, takes back lent columns and checks the columns. If any
 * column stays unresolved, it qualifies the tree again without a schema and checks again.
 * filter_schema narrows the project schema to the placeholder tables the tree reads.
 * optimize_sql_item applies the rules, and build_cli_error records each message with the SQL text
 * and rule names.
 */
#include "lineage/qualify_sql_item.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "lineage/bare_relation_names.hpp"
#include "lineage/pivot_renames.hpp"
#include "lineage/relation_names.hpp"
#include "lineage/relation_placeholders.hpp"
#include "lineage/using_gaps.hpp"
#include "project/sql_dialect.hpp"
#include "sql/dialects/name_case.hpp"
#include "sql/qualify/qualify.hpp"
#include "sql/qualify/validate_columns.hpp"
#include "sql/scope/scope.hpp"
#include "sql/syntax/generator.hpp"

namespace vellumark::lineage {

using foundation::DBTDialect;
using foundation::VellumarkCliError;
using foundation::VellumarkErrorType;

namespace {

std::string column_location(const sql::Node* column) {
  // The nearest enclosing CTE names the location; a column in no CTE, or in one with an empty
  // alias, is in the main clause.
  std::string cte = get_lowest_cte({column});
  if (cte.empty())
    return "main clause";
  return "cte: '" + cte + "'";
}

std::string column_text(const sql::Node* column) {
  return generate(column, sql::Dialect::Neutral, /*comments=*/false);
}

// An empty id when the relation is not in the inverse lookup.
std::string node_id_of(const foundation::OrderedMap<std::string, std::string>& node_lookup_inv,
                       std::string_view relation_name) {
  const std::string* id = node_lookup_inv.find(relation_name);
  return id != nullptr ? *id : std::string();
}

// Columns of a catalogued relation that its catalog entry does not list: a run without the
// schema resolves them by inference, yet the relation has no such column to trace to.
std::vector<sql::OptimizeError>
columns_missing_from_catalog(sql::Node* expression, const sql::SchemaMapping& filtered_schema) {
  std::vector<sql::OptimizeError> out;
  // With no catalog entries there is nothing to check against.
  if (filtered_schema.empty())
    return out;
  sql::ScopeTree scopes = sql::build_scope(expression);
  for (sql::Scope* scope : scopes.scopes()) {
    // A pivot or pattern match gives its table other columns than the catalog's.
    if (!scope->is_select() || !scope->pivots().empty())
      continue;
    for (const sql::Node* column : scope->columns()) {
      // Unqualified columns are skipped; only a qualified one names a source to look up.
      if (column->table_name().empty() ||
          (column->parent != nullptr && column->parent->kind == sql::Kind::Dot))
        continue; // a struct field is read through its column
      // Derived tables and other non-table sources are not checked.
      const sql::Source* source = scope->selected_source(column->table_name());
      if (source == nullptr || !source->is_table())
        continue;
      const std::string table(source->node->name());
      auto entry = std::find_if(filtered_schema.begin(), filtered_schema.end(),
                                [&](const auto& e) { return e.first == table; });
      if (entry == filtered_schema.end())
        continue;
      // The comparison ignores case by folding both sides to lower case, so "Amount" matches a
      // catalog "AMOUNT".
      const std::string name = sql::fold_case(column->name(), sql::CaseFold::Lower);
      const bool listed =
          std::any_of(entry->second.begin(), entry->second.end(), [&](const auto& c) {
            return sql::fold_case(c.first, sql::CaseFold::Lower) == name;
          });
      // One message per occurrence; repeats are merged later, when messages are written as the
      // project names them.
      if (!listed)
        out.emplace_back("Column '" + column_text(column) + "' could not be resolved in " +
                         column_location(column) + ". Please qualify this column.");
    }
  }
  return out;
}

} // namespace

sql::SchemaMapping filter_schema(const sql::Node* parsed_sql, const SchemaReplaced& schema) {
  std::vector<std::size_t> positions;
  std::unordered_set<std::string_view> seen; // names live in the tree
  // find_all needs a mutable node, hence the const_cast; the tree is only read.
  for (sql::Node* table : sql::find_all(const_cast<sql::Node*>(parsed_sql), sql::Kind::Table)) {
    const std::string_view name = table->name();
    // Only placeholder table names are considered, each once, and names missing from the schema
    // add nothing.
    if (name.find(PLACEHOLDER_MARKER) == std::string_view::npos || !seen.insert(name).second)
      continue;
    if (auto at = schema.index_of(name))
      positions.push_back(*at);
  }
  // Sorting the positions keeps the schema's order, not the tree's: tables found at positions 5
  // then 2 give entries 2 then 5.
  std::sort(positions.begin(), positions.end());
  sql::SchemaMapping out;
  out.reserve(positions.size());
  for (std::size_t at : positions)
    out.push_back(schema.entries()[at]);
  return out;
}

std::vector<const sql::Node*> get_parents(std::vector<const sql::Node*> tpl) {
  // Keeps the given nodes and appends the ancestors of the last one, nearest first; an empty list
  // stays empty.
  while (!tpl.empty() && tpl.back()->parent != nullptr)
    tpl.push_back(tpl.back()->parent);
  return tpl;
}

std::string get_lowest_cte(const std::vector<const sql::Node*>& tpl) {
  // Because parents come nearest first, the first CTE found is the innermost.
  for (const sql::Node* node : get_parents(tpl)) {
    if (node->kind == sql::Kind::Cte)
      return std::string(node->alias());
  }
  return {};
}

std::vector<sql::OptimizeError> validate_qualify_columns_errors(sql::Node* expression) {
  std::vector<sql::OptimizeError> out;
  for (const sql::ColumnProblem& problem : sql::column_problems(expression)) {
    const std::string text = column_text(problem.column);
    const std::string where = column_location(problem.column);
    // A column with an unresolved qualifier, or listed by no source, is reported as unresolved;
    // any other problem counts as ambiguous.
    if (problem.kind == sql::ColumnProblem::Kind::UNRESOLVED_QUALIFIER || problem.listed_nowhere)
      out.emplace_back("Column '" + text + "' could not be resolved in " + where +
                       ". Please qualify this column.");
    else
      out.emplace_back("Ambiguous column '" + text + "' in " + where +
                       ". Please qualify this column.");
  }
  return out;
}

QualifiedItem qualify_sql_item(sql::Node* expression, const sql::SchemaMapping& filtered_schema,
                               DBTDialect dialect) {
  const sql::QualifyOptions options = sql::lineage_qualify_options();
  QualifiedItem item;
  alias_bare_relation_names(expression);
  // A USING column is one both sides have, whatever the catalog lists.
  const UsingGaps gaps = fill_using_gaps(expression, filtered_schema);
  // The schema with USING columns filled in serves every later step in place of `filtered_schema`.
  const sql::SchemaMapping& schema = gaps.schema;
  // A column the catalog does not list may still resolve by inference (a stale catalog): it
  // keeps its lineage, and the model a record that the catalog does not know it.
  auto column_errors = [&](sql::Node* tree) {
    std::vector<sql::OptimizeError> errors = columns_missing_from_catalog(tree, schema);
    std::vector<sql::OptimizeError> unresolved = validate_qualify_columns_errors(tree);
    // Only columns that fail to resolve call for the second pass; catalog gaps alone do not.
    const bool resolved = unresolved.empty();
    errors.insert(errors.end(), unresolved.begin(), unresolved.end());
    return std::pair{std::move(errors), resolved};
  };
  const sql::Dialect sql_dialect = project::to_sql_dialect(dialect);
  item.tree = sql::qualify_query(expression, sql_dialect, sql::SchemaArg(schema), options);
  // Pivot renames are undone before lent columns are taken back, and both happen before the
  // columns are checked.
  undo_pivot_renames(item.tree, schema);
  take_back_lent_columns(item.tree, gaps);
  auto [errors, resolved] = column_errors(item.tree);
  if (!resolved) {
    // The retry qualifies the already-qualified tree without a schema, and its errors replace
    // those of the first pass.
    item.tree = sql::qualify_query(item.tree, sql_dialect, sql::SchemaArg(), options);
    std::tie(errors, resolved) = column_errors(item.tree);
  }
  // The joined side of such a USING column is bound; the side before the join is not known.
  for (const UnboundUsing& using_column : gaps.unbound)
    errors.emplace_back("Column '" + using_column.column + "' could not be resolved in " +
                        column_location(using_column.select) + ". Please qualify this column.");
  item.errors = std::move(errors);
  return item;
}

std::vector<std::string> rule_names(RuleSequence rules) {
  std::vector<std::string> names;
  for (const auto& rule : rules)
    names.emplace_back(rule.name);
  return names;
}

std::vector<VellumarkCliError>& process_qualification_errors(
    std::vector<VellumarkCliError>& errors,
    const std::vector<sql::OptimizeError>& qualification_errors, std::string_view relation_name,
    const std::string& current_sql, DBTDialect dialect, RuleSequence func_rules,
    const foundation::OrderedMap<std::string, std::string>& node_lookup_inv) {
  // Each message becomes an OPTIMIZE_ERROR record; the list is returned so that calls can be
  // chained.
  for (const auto& error : qualification_errors)
    build_cli_error(errors, VellumarkErrorType::OPTIMIZE_ERROR, node_lookup_inv, relation_name,
                    current_sql, dialect, error.what(), func_rules);
  return errors;
}

sql::Node* optimize_sql_item(sql::Node* expression, const sql::SchemaMapping& filtered_schema,
                             DBTDialect dialect, RuleSequence rules) {
  // An empty rule sequence, as in a validation-only run, returns the tree unchanged.
  if (rules.empty())
    return expression;
  return sql::optimize(expression, sql::SchemaArg(filtered_schema),
                       project::to_sql_dialect(dialect), rules);
}

void build_cli_error(std::vector<VellumarkCliError>& errors, VellumarkErrorType error_type,
                     const foundation::OrderedMap<std::string, std::string>& node_lookup_inv,
                     std::string_view relation_name, const std::string& current_sql,
                     DBTDialect dialect, const std::string& message, RuleSequence func_rules) {
  // The record carries the node id (empty when the relation is unknown), the SQL text the failing
  // step worked on, and the names of the rules in force.
  VellumarkCliError record{node_id_of(node_lookup_inv, relation_name), error_type, message,
                           dialect};
  record.attach_context(current_sql, rule_names(func_rules));
  errors.push_back(std::move(record));
}

} // namespace vellumark::lineage
