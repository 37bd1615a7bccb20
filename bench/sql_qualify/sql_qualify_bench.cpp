// Parse plus qualify of a file of statements against a JSON schema, repeated; prints the mean
// time per statement. Usage: sql_qualify_bench STATEMENTS.sql SCHEMA.json DIALECT REPEATS
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "foundation/json.hpp"
#include "sql/qualify/qualify.hpp"
#include "sql/syntax/parser.hpp"

namespace sql = vellumark::sql;
namespace fd = vellumark::foundation;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: sql_qualify_bench STATEMENTS.sql SCHEMA.json DIALECT REPEATS\n";
    return 2;
  }
  std::ifstream file(argv[1]);
  std::stringstream buffer;
  buffer << file.rdbuf();
  std::string text = buffer.str();
  sql::Dialect dialect = sql::dialect_named(argv[3]);
  long repeats = std::stol(argv[4]);

  sql::SchemaMapping mapping;
  fd::Json doc = fd::load_json_file(argv[2]);
  // The schema JSON must be an object of tables, each an object mapping column names to type
  // strings. Tables and columns are kept in the file's order.
  for (const auto& [table, columns] : doc.as_object()) {
    sql::ColumnTypes cols;
    for (const auto& [name, type] : columns.as_object())
      cols.emplace_back(name, type.str());
    mapping.emplace_back(table, std::move(cols));
  }
  sql::SchemaPtr schema = sql::ensure_schema(mapping, dialect);
  auto statements = sql::split_statements(text, dialect);

  size_t done = 0;
  // The timing covers parsing and qualifying only; reading the files and building the schema
  // happen before it.
  auto start = std::chrono::steady_clock::now();
  for (long r = 0; r < repeats; ++r) {
    for (std::string_view s : statements) {
      auto tree = sql::parse_one(s, dialect);
      sql::qualify_query(tree->root(), dialect, schema);
      ++done;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // done equals repeats times the statement count, so the figure is the mean over all runs. For
  // example, 2 s over 1000 runs prints 2000.00 us.
  std::printf("statements=%zu per_statement_us=%.2f\n", statements.size(),
              seconds / static_cast<double>(done) * 1e6);
  return 0;
}
