// Fuzz target over qualification: the first byte picks the dialect and the options, the rest is
// SQL text. Every parsed statement is qualified against a small schema and without one; with the
// lineage options the optimiser's rules run after it. Any crash, sanitizer report, escaped
// exception other than ParseError and OptimizeError, or SQL that does not read back, is a
// finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sql/optimizer/optimizer.hpp"
#include "sql/qualify/qualify.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"

namespace sql = vellumark::sql;

namespace {

const sql::SchemaMapping& schema() {
  static const sql::SchemaMapping s = {
      {"t", {{"a", "INT"}, {"b", "TEXT"}, {"id", "INT"}}},
      {"u", {{"id", "INT"}, {"c", "INT"}, {"METADATA$FILENAME", "TEXT"}}},
      {"s.v", {{"a", "INT"}, {"arr", "ARRAY"}}},
      {"w", {{"id", "INT"}, {"p", "STRUCT<a INT64>"}, {"items", "ARRAY<STRUCT<sku STRING>>"}}}};
  return s;
}

void qualify_and_read_back(const sql::Tree& parsed, sql::Dialect dialect,
                           const sql::SchemaArg& schema_arg, const sql::QualifyOptions& options,
                           bool optimize) {
  auto tree = sql::copy_tree(parsed);
  sql::Node* root = nullptr;
  try {
    root = sql::qualify_query(tree->root(), dialect, schema_arg, options);
    if (optimize)
      root = sql::optimize(root, schema_arg, dialect, sql::optimizer_rules());
  } catch (const sql::OptimizeError&) {
    return;
  }
  std::string text = sql::generate(root, dialect, false);
  try {
    (void)sql::parse_one(text, dialect);
  } catch (const sql::ParseError&) {
    __builtin_trap();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  static constexpr sql::Dialect DIALECTS[] = {sql::Dialect::Neutral,   sql::Dialect::BigQuery,
                                              sql::Dialect::Snowflake, sql::Dialect::Databricks,
                                              sql::Dialect::Redshift,  sql::Dialect::Postgres,
                                              sql::Dialect::DuckDB};
  sql::Dialect dialect = DIALECTS[data[0] % 7];
  bool lineage = (data[0] / 7) % 2 == 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::unique_ptr<sql::Tree> tree;
  try {
    tree = sql::parse_one(text, dialect);
  } catch (const sql::ParseError&) {
    return 0;
  }
  sql::QualifyOptions options;
  if (lineage) {
    options = sql::lineage_qualify_options();
  } else {
    options.isolate_tables = (data[0] / 14) % 2 == 1;
  }
  qualify_and_read_back(*tree, dialect, schema(), options, lineage);
  qualify_and_read_back(*tree, dialect, {}, options, lineage);
  return 0;
}
