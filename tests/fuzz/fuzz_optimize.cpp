// Fuzz target over the optimiser: the first byte picks the dialect, the rest is SQL text. Every
// parsed statement is qualified the way the lineage path does it, against a small schema, and
// passed through the whole rule sequence. Any crash, sanitizer report, escaped exception other
// than ParseError and OptimizeError, optimised SQL that does not parse, or that reads back as
// another tree where the qualified tree read back as itself, is a finding.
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
  static const sql::SchemaMapping s = {{"t", {{"a", "INT"}, {"b", "TEXT"}, {"id", "INT"}}},
                                       {"u", {{"id", "INT"}, {"c", "INT"}}},
                                       {"s.v", {{"a", "INT"}, {"arr", "ARRAY"}}}};
  return s;
}

bool reads_back(const sql::Node* root, sql::Dialect dialect) {
  std::string text = sql::generate(root, dialect, false);
  try {
    return sql::equal(sql::parse_one(text, dialect)->root(), root);
  } catch (const sql::ParseError&) {
    __builtin_trap();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  static constexpr sql::Dialect DIALECTS[] = {sql::Dialect::BigQuery,   sql::Dialect::Snowflake,
                                              sql::Dialect::Databricks, sql::Dialect::Redshift,
                                              sql::Dialect::Postgres,   sql::Dialect::DuckDB};
  sql::Dialect dialect = DIALECTS[data[0] % 6];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::unique_ptr<sql::Tree> tree;
  try {
    tree = sql::parse_one(text, dialect);
  } catch (const sql::ParseError&) {
    return 0;
  }
  const sql::QualifyOptions options = sql::lineage_qualify_options();
  sql::SchemaPtr prepared = sql::ensure_schema(schema(), dialect);
  sql::Node* root = nullptr;
  try {
    root = sql::qualify_query(tree->root(), dialect, prepared, options);
  } catch (const sql::OptimizeError&) {
    return 0;
  }
  bool qualified_reads_back = reads_back(root, dialect);
  try {
    root = sql::optimize(root, prepared, dialect, sql::optimizer_rules());
  } catch (const sql::OptimizeError&) {
    return 0;
  }
  if (!reads_back(root, dialect) && qualified_reads_back)
    __builtin_trap();
  return 0;
}
