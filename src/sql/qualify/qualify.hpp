// Qualification: a parsed tree brought into fully qualified form, step by step: identifiers
// normalised, tables aliased, columns bound to their sources, stars expanded, outputs named,
// GROUP BY and ORDER BY expanded, identifiers quoted and the result validated.
#pragma once
#include <optional>
#include <string>

#include "sql/scope/schema.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

struct QualifyOptions {
  std::optional<std::string> db;      // default schema of tables
  std::optional<std::string> catalog; // default catalog of tables
  bool expand_alias_refs = true;
  std::optional<bool> infer_schema; // absent: exactly when the schema is empty
  bool isolate_tables = false;
  bool qualify_columns = true;
  bool validate_qualify_columns = true;
  bool quote_identifiers = true;
  bool identify = true; // quote every identifier, not only those that need it
};

// The options of the lineage path: columns qualified and inferred, nothing quoted, nothing
// validated (unresolved columns are reported by the caller, not raised).
QualifyOptions lineage_qualify_options();

// Column qualification of every scope, inner scopes first. `schema` is prepared without a
// dialect (a schema object keeps its own).
Node* qualify_columns(Node* expression, const SchemaArg& schema, bool expand_alias_refs = true,
                      std::optional<bool> infer_schema = std::nullopt);

// The whole qualification (named apart from the lineage pass, which callers reach by the same
// arguments). Throws OptimizeError for what cannot be qualified.
Node* qualify_query(Node* expression, std::optional<Dialect> dialect, const SchemaArg& schema = {},
                    const QualifyOptions& options = {});

// A dialect value text ("postgres", ...; "" for the default); throws SqlError when the toolkit
// does not define it.
Dialect dialect_named(std::string_view name);

} // namespace vellumark::sql
