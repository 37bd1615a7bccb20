// Parse, qualify with the lineage options and run the optimiser rules over a file of statements
// against a JSON schema, repeated; prints the mean time of each statement and of all of them.
// Usage: sql_optimize_bench STATEMENTS.sql SCHEMA.json DIALECT REPEATS
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/json.hpp"
#include "sql/optimizer/optimizer.hpp"
#include "sql/qualify/qualify.hpp"
#include "sql/syntax/parser.hpp"

namespace sql = vellumark::sql;
namespace fd = vellumark::foundation;

namespace {

sql::SchemaMapping load_schema(const char* path) {
  sql::SchemaMapping mapping;
  fd::Json doc = fd::load_json_file(path);
  for (const auto& [table, columns] : doc.as_object()) {
    sql::ColumnTypes cols;
    for (const auto& [name, type] : columns.as_object())
      cols.emplace_back(name, type.str());
    mapping.emplace_back(table, std::move(cols));
  }
  return mapping;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: sql_optimize_bench STATEMENTS.sql SCHEMA.json DIALECT REPEATS\n";
    return 2;
  }
  std::ifstream file(argv[1]);
  std::stringstream buffer;
  buffer << file.rdbuf();
  std::string text = buffer.str();
  sql::Dialect dialect = sql::dialect_named(argv[3]);
  long repeats = std::stol(argv[4]);

  sql::SchemaPtr schema = sql::ensure_schema(load_schema(argv[2]), dialect);
  auto statements = sql::split_statements(text, dialect);
  // The qualification the lineage path runs before its rules.
  const sql::QualifyOptions options = sql::lineage_qualify_options();

  std::vector<double> seconds(statements.size(), 0.0);
  for (long r = 0; r < repeats; ++r) {
    for (size_t i = 0; i < statements.size(); ++i) {
      auto start = std::chrono::steady_clock::now();
      auto tree = sql::parse_one(statements[i], dialect);
      sql::Node* root = sql::qualify_query(tree->root(), dialect, schema, options);
      sql::optimize(root, schema, dialect, sql::optimizer_rules());
      seconds[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  double total = 0;
  for (size_t i = 0; i < seconds.size(); ++i) {
    total += seconds[i];
    std::printf("statement=%zu us=%.2f\n", i + 1, seconds[i] / static_cast<double>(repeats) * 1e6);
  }
  std::printf("statements=%zu per_statement_us=%.2f\n", statements.size(),
              total / static_cast<double>(repeats * static_cast<long>(statements.size())) * 1e6);
  return 0;
}
