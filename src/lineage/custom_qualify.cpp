#include "lineage/custom_qualify.hpp"

#include "sql/qualify/isolate_table_selects.hpp"
#include "sql/qualify/normalize_identifiers.hpp"
#include "sql/qualify/qualify_tables.hpp"
#include "sql/qualify/quote_identifiers.hpp"
#include "sql/qualify/validate_columns.hpp"

namespace vellumark::lineage {

sql::UsingColumnTables _expand_using(sql::Scope& scope, sql::Resolver& resolver) {
  // The toolkit's USING expansion applies this pass's strict rule, so that the toolkit's own
  // qualification (and its developer tool) joins the same way.
  return sql::expand_using(scope, resolver);
}

sql::Node* qualify_columns_func_custom(sql::Node* expression, const sql::SchemaArg& schema,
                                       bool expand_alias_refs, std::optional<bool> infer_schema) {
  return sql::qualify_columns(expression, schema, expand_alias_refs, infer_schema, &_expand_using);
}

sql::Node* qualify(sql::Node* expression, std::optional<sql::Dialect> dialect,
                   const sql::SchemaArg& schema_arg, const sql::QualifyOptions& options) {
  sql::SchemaPtr schema = sql::ensure_schema(schema_arg, dialect);
  sql::Dialect d = dialect.value_or(sql::Dialect::Neutral);
  expression = sql::normalize_identifiers(expression, d);
  expression = sql::qualify_tables(expression, options.db, options.catalog);
  if (options.isolate_tables)
    expression = sql::isolate_table_selects(expression, *schema);
  if (options.qualify_columns)
    expression = qualify_columns_func_custom(expression, schema, options.expand_alias_refs,
                                             options.infer_schema);
  if (options.quote_identifiers)
    expression = sql::quote_identifiers(expression, d, options.identify);
  if (options.validate_qualify_columns)
    sql::validate_columns(expression);
  return expression;
}

sql::Node* qualify(sql::Node* expression, std::string_view dialect, const sql::SchemaArg& schema,
                   const sql::QualifyOptions& options) {
  return lineage::qualify(expression, std::optional<sql::Dialect>(sql::dialect_named(dialect)),
                          schema, options);
}

} // namespace vellumark::lineage
