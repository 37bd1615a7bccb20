// The --qualify mode of vellumark-sql: each statement of the input printed in qualified form,
// against an optional JSON schema file (table -> column -> type; tables may be nested under
// their schema and catalog names).
#pragma once
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "foundation/json_value.hpp"
#include "sql/dialects/dialect.hpp"
#include "sql/qualify/qualify.hpp"
#include "sql/scope/schema.hpp"

namespace vellumark::sql {

// Per statement one line: the qualified SQL, "ParseError: <message>" or
// "OptimizeError: <message>". Returns 0, or 2 (with a message on `err`) when the schema file
// cannot be read.
int run_qualify_mode(Dialect dialect, const std::optional<std::string>& schema_path,
                     std::istream& in, std::ostream& out, std::ostream& err,
                     const QualifyOptions& options = {});

// The prepared schema of the tool's --schema file (empty without one), or absent after writing
// why it cannot be read to `err`.
std::optional<SchemaPtr>
load_tool_schema(Dialect dialect, const std::optional<std::string>& schema_path, std::ostream& err);

// Reads every statement of `in`, and prints per statement one line: `rewrite` of its tree as
// SQL, or "ParseError: ..." / "OptimizeError: ...".
void print_each_statement(Dialect dialect, std::istream& in, std::ostream& out,
                          const std::function<Node*(Node*)>& rewrite);

// The schema mapping of the --schema file's document; throws std::runtime_error on another
// shape.
SchemaMapping schema_mapping_from_json(const foundation::Json& document);

} // namespace vellumark::sql
