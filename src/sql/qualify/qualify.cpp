/*
 * Drives qualification. qualify_query runs the whole-tree passes in a fixed order: identifiers are
 * normalised, tables qualified, table selects optionally isolated, columns qualified and
 * identifiers quoted, and the result is validated. StepChecks inspects the tree after each pass.
 * qualify_columns builds the scope tree and runs the per-scope column steps in their own fixed
 * order, with a separate route for PIVOT statements. The name list gathered from every scope's
 * sources is shared with name_struct_unnests.
 */
#include "sql/qualify/qualify.hpp"

#include "sql/dialects/pseudocolumns.hpp"
#include "sql/qualify/column_aliases.hpp"
#include "sql/qualify/expand_alias_refs.hpp"
#include "sql/qualify/expand_columns_exprs.hpp"
#include "sql/qualify/expand_group_order.hpp"
#include "sql/qualify/expand_stars.hpp"
#include "sql/qualify/expand_using.hpp"
#include "sql/qualify/isolate_table_selects.hpp"
#include "sql/qualify/joined_tables.hpp"
#include "sql/qualify/name_struct_unnests.hpp"
#include "sql/qualify/normalize_identifiers.hpp"
#include "sql/qualify/output_names.hpp"
#include "sql/qualify/pivot_statement.hpp"
#include "sql/qualify/positional_columns.hpp"
#include "sql/qualify/qualify_columns.hpp"
#include "sql/qualify/qualify_tables.hpp"
#include "sql/qualify/quote_identifiers.hpp"
#include "sql/qualify/validate_columns.hpp"
#include "sql/scope/resolver.hpp"
#include "sql/syntax/errors.hpp"
#include "sql/syntax/tree_check.hpp"

namespace vellumark::sql {

Dialect dialect_named(std::string_view name) {
  auto d = dialect_from_name(name);
  // Any name that dialect_from_name does not recognise is reported as an SqlError, not as a
  // default dialect.
  if (!d)
    throw SqlError("Unknown dialect '" + std::string(name) + "'");
  return *d;
}

QualifyOptions lineage_qualify_options() {
  QualifyOptions o;
  // Unresolved columns are left for the caller, nothing is quoted, and columns are inferred even
  // when a schema is given.
  o.validate_qualify_columns = false;
  o.quote_identifiers = false;
  o.identify = false;
  o.infer_schema = true;
  return o;
}

Node* qualify_columns(Node* expression, const SchemaArg& schema_arg, bool expand_alias_refs,
                      std::optional<bool> infer_schema) {
  SchemaPtr schema = ensure_schema(schema_arg);
  // Without an explicit choice, columns are inferred exactly when the schema has no tables.
  bool infer = infer_schema.value_or(schema->empty());
  auto pseudo = pseudocolumns(schema->dialect());
  // Links only: a scope's steps leave the tree half-qualified in between.
  StepChecks checks(expression, schema->dialect());
  ScopeTree scopes = build_scope(expression);
  // Wrapping changes the tree, so the scopes are rebuilt before any step reads them.
  if (wrap_aliased_joined_tables(scopes))
    scopes = build_scope(expression);
  // Collected across every level before the loop, so each scope's struct unnest naming sees the
  // source names of all levels, not only its own.
  std::vector<std::string> taken;
  for (Scope* scope : scopes.scopes())
    for (const Source& src : scope->selected_sources())
      taken.push_back(src.name);
  for (Scope* scope : scopes.scopes()) {
    name_struct_unnests(*scope, *schema, taken);
    // Built after name_struct_unnests, so the resolver sees the names that step added.
    Resolver resolver(*scope, *schema, infer);
    // A PIVOT statement gets only its own step; none of the select steps below run on it.
    if (scope->expression()->kind == Kind::PivotQuery) {
      qualify_pivot_statement(*scope, resolver);
      checks.links(expression, "qualify_pivot_statement");
      continue;
    }
    remove_column_aliases(*scope);
    checks.links(expression, "remove_column_aliases");
    expand_positional_columns(*scope, resolver);
    checks.links(expression, "expand_positional_columns");
    // The USING tables found here are handed to expand_stars, so this step must run before star
    // expansion.
    UsingColumnTables using_tables = expand_using(*scope, resolver);
    checks.links(expression, "expand_using");
    // With an empty schema, alias references are expanded before columns are bound; with a schema,
    // after binding. Exactly one of the two calls runs.
    if (schema->empty() && expand_alias_refs)
      sql::expand_alias_refs(*scope, resolver);
    sql::qualify_columns(*scope, resolver);
    if (!schema->empty() && expand_alias_refs)
      sql::expand_alias_refs(*scope, resolver);
    checks.links(expression, "qualify_columns");
    expand_stars(*scope, resolver, using_tables, pseudo);
    checks.links(expression, "expand_stars");
    expand_columns_exprs(*scope, resolver);
    checks.links(expression, "expand_columns_exprs");
    // Outputs are named only after stars are expanded, and GROUP BY and ORDER BY expansion below
    // read those names.
    name_outputs(*scope);
    checks.links(expression, "name_outputs");
    expand_group_by(*scope);
    checks.links(expression, "expand_group_by");
    expand_order_by(*scope, resolver);
    checks.links(expression, "expand_order_by");
  }
  return expression;
}

Node* qualify_query(Node* expression, std::optional<Dialect> dialect, const SchemaArg& schema_arg,
                    const QualifyOptions& options) {
  SchemaPtr schema = ensure_schema(schema_arg, dialect);
  Dialect d = dialect.value_or(Dialect::Neutral);
  StepChecks checks(expression, d);
  // Each pass may return a different root, so the result is always reassigned before the next
  // pass.
  expression = normalize_identifiers(expression, d);
  checks.after(expression, "normalize_identifiers");
  expression = qualify_tables(expression, options.db, options.catalog);
  checks.after(expression, "qualify_tables");
  if (options.isolate_tables) {
    expression = isolate_table_selects(expression, *schema);
    checks.after(expression, "isolate_table_selects");
  }
  if (options.qualify_columns) {
    expression =
        qualify_columns(expression, schema, options.expand_alias_refs, options.infer_schema);
    checks.after(expression, "qualify_columns");
  }
  if (options.quote_identifiers) {
    expression = quote_identifiers(expression, d, options.identify);
    checks.after(expression, "quote_identifiers");
  }
  // Validation throws on the first problem; lineage_qualify_options turns it off.
  if (options.validate_qualify_columns)
    validate_columns(expression);
  return expression;
}

} // namespace vellumark::sql
