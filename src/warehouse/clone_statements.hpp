// The macro texts of the schema clone: creating the clone schema and its tables, dropping it.
// Every name is quoted for the warehouse and kept out of Jinja's reach, so no name can change
// what the macro runs.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dialect.hpp"

namespace vellumark::warehouse {

// A table in the marked clone schema tells a clone apart from a schema made otherwise.
inline constexpr std::string_view CLONE_MARKER_TABLE = "vellumark_clone_marker";

// One node whose production table is copied into the clone schema.
struct CloneTable {
  std::string database; // the node's own database (clone side)
  std::string schema;   // the node's production schema
  std::string alias;    // the relation's name in both schemas
};

struct CloneMacroInput {
  foundation::DBTDialect dialect = foundation::DBTDialect::DUCKDB;
  std::string db; // the active target's database, for the first line
  std::string prod_db;
  std::string prod_schema;
  std::string clone_schema;
  std::vector<CloneTable> tables;
  bool dry_run = false;
};

// `name` as one identifier of the dialect.
std::string quote_identifier(foundation::DBTDialect dialect, std::string_view name);
// `text` as a Jinja string literal.
std::string jinja_string(std::string_view text);

std::string create_clone_macro(const CloneMacroInput& input);
std::string delete_clone_macro(foundation::DBTDialect dialect, std::string_view db,
                               std::string_view clone_schema, bool dry_run);

} // namespace vellumark::warehouse
