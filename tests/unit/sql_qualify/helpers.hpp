// Shared by the qualification tests: parse, qualify, print.
#pragma once
#include <string>
#include <string_view>

#include "sql/qualify/qualify.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"

namespace vellumark::sql::testing {

// The options the lineage passes: no quoting, no validation, schema inference on.
inline QualifyOptions lineage_options() {
  return lineage_qualify_options();
}

inline std::string qualified(std::string_view text, Dialect dialect, const SchemaArg& schema,
                             const QualifyOptions& options = lineage_options()) {
  auto tree = parse_one(text, dialect);
  Node* root = qualify_query(tree->root(), dialect, schema, options);
  return generate(root, dialect, false);
}

// A small shop schema in written form (normalised per dialect by the schema object).
inline SchemaMapping shop_schema() {
  return {{"orders", {{"order_id", "INT"}, {"customer_id", "INT"}, {"amount", "DECIMAL"}}},
          {"customers", {{"customer_id", "INT"}, {"name", "TEXT"}}},
          {"payments", {{"payment_id", "INT"}, {"order_id", "INT"}, {"amount", "DECIMAL"}}}};
}

} // namespace vellumark::sql::testing
