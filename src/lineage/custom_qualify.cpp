#include "lineage/custom_qualify.hpp"

namespace vellumark::lineage {

// The toolkit's qualification runs this pass's steps in this pass's order, and its USING
// expansion applies this pass's strict rule, so the toolkit's own qualification (and its
// developer tool) joins the same way; the pass names its three operations over it.

sql::UsingColumnTables _expand_using(sql::Scope& scope, sql::Resolver& resolver) {
  return sql::expand_using(scope, resolver);
}

sql::Node* qualify_columns_func_custom(sql::Node* expression, const sql::SchemaArg& schema,
                                       bool expand_alias_refs, std::optional<bool> infer_schema) {
  return sql::qualify_columns(expression, schema, expand_alias_refs, infer_schema);
}

sql::Node* qualify(sql::Node* expression, std::optional<sql::Dialect> dialect,
                   const sql::SchemaArg& schema, const sql::QualifyOptions& options) {
  return sql::qualify_query(expression, dialect, schema, options);
}

sql::Node* qualify(sql::Node* expression, std::string_view dialect, const sql::SchemaArg& schema,
                   const sql::QualifyOptions& options) {
  return lineage::qualify(expression, std::optional<sql::Dialect>(sql::dialect_named(dialect)),
                          schema, options);
}

} // namespace vellumark::lineage
