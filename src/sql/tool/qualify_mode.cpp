/*
 * Reads the --schema JSON into a flat list of dotted table names with their column types, prepares
 * it as the tool's schema, and runs a rewrite over each statement of the input. add_tables walks
 * the document recursively. load_tool_schema turns any read or shape failure into a message and an
 * absent result. print_each_statement is shared with the optimise mode, which passes its own
 * rewrite.
 */
#include "sql/tool/qualify_mode.hpp"

#include <iostream>
#include <sstream>
#include <stdexcept>

#include "foundation/json.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"

namespace vellumark::sql {
namespace {

using foundation::Json;

// An empty object holds no non-string value, so it counts as a table with no columns.
bool is_table_level(const Json& value) {
  // A table maps column names to type texts; anything holding objects is a namespace level.
  for (const auto& [k, v] : value.as_object())
    if (!v.is_string())
      return false;
  return true;
}

void add_tables(const Json& level, const std::string& prefix, int depth, SchemaMapping& out) {
  if (!level.is_object())
    throw std::runtime_error("schema: expected an object");
  for (const auto& [name, value] : level.as_object()) {
    std::string path = prefix.empty() ? name : prefix + "." + name;
    if (!value.is_object())
      throw std::runtime_error("schema: table '" + path + "' must map columns to types");
    if (is_table_level(value)) {
      ColumnTypes columns;
      for (const auto& [column, type] : value.as_object())
        columns.emplace_back(column, type.str());
      out.emplace_back(path, std::move(columns));
    } else if (depth < 2) {
      add_tables(value, path, depth + 1, out);
    } else {
      throw std::runtime_error("schema: '" + path + "' is nested too deeply");
    }
  }
}

} // namespace

SchemaMapping schema_mapping_from_json(const foundation::Json& document) {
  SchemaMapping out;
  add_tables(document, "", 0, out);
  return out;
}

std::optional<SchemaPtr> load_tool_schema(Dialect dialect,
                                          const std::optional<std::string>& schema_path,
                                          std::ostream& err) {
  SchemaArg schema;
  if (schema_path) {
    try {
      // Any std::exception from loading the file or from mapping its shape ends up as the message
      // written to `err`.
      schema = schema_mapping_from_json(foundation::load_json_file(*schema_path));
    } catch (const std::exception& e) {
      err << "cannot read schema " << *schema_path << ": " << e.what() << "\n";
      return std::nullopt;
    }
  }
  return ensure_schema(schema, dialect);
}

void print_each_statement(Dialect dialect, std::istream& in, std::ostream& out,
                          const std::function<Node*(Node*)>& rewrite) {
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // The statements are views into `text`, which has to stay alive through the loop; any exception
  // other than the two caught ends the whole run.
  for (std::string_view statement : split_statements(text, dialect)) {
    try {
      auto tree = parse_one(statement, dialect);
      out << generate(rewrite(tree->root()), dialect, false) << "\n";
    } catch (const ParseError& e) {
      out << "ParseError: " << e.what() << "\n";
    } catch (const OptimizeError& e) {
      out << "OptimizeError: " << e.what() << "\n";
    }
  }
}

int run_qualify_mode(Dialect dialect, const std::optional<std::string>& schema_path,
                     std::istream& in, std::ostream& out, std::ostream& err,
                     const QualifyOptions& options) {
  std::optional<SchemaPtr> loaded = load_tool_schema(dialect, schema_path, err);
  if (!loaded)
    return 2;
  SchemaPtr prepared = *loaded;
  print_each_statement(dialect, in, out,
                       [&](Node* root) { return qualify_query(root, dialect, prepared, options); });
  return 0;
}

} // namespace vellumark::sql
