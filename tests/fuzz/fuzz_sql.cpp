// Fuzz target over the SQL toolkit: tokenizer, parser, generator and the tree walks. The first
// byte picks the dialect; the rest is SQL text. Any crash, sanitizer report, escaped exception
// other than ParseError, or generated SQL that is not UTF-8 or does not read back as the same tree
// is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/utf8.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"
#include "sql/syntax/token.hpp"

namespace sql = vellumark::sql;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  static constexpr sql::Dialect DIALECTS[] = {sql::Dialect::Neutral,   sql::Dialect::BigQuery,
                                              sql::Dialect::Snowflake, sql::Dialect::Databricks,
                                              sql::Dialect::Redshift,  sql::Dialect::Postgres,
                                              sql::Dialect::DuckDB};
  sql::Dialect dialect = DIALECTS[data[0] % 7];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)sql::split_statements(text, dialect);
  std::unique_ptr<sql::Tree> tree;
  try {
    tree = sql::parse_one(text, dialect);
  } catch (const sql::ParseError&) {
    return 0;
  }
  std::string same = sql::generate(tree->root(), dialect, true);
  std::string plain = sql::generate(tree->root(), dialect, false);
  try {
    (void)sql::generate(tree->root(), sql::Dialect::Neutral, false);
  } catch (const sql::ParseError&) {
    // a value the neutral dialect has no escape for
  }
  (void)sql::structure(tree->root());
  // No comment of the statement is lost.
  auto tokens = sql::tokenize(text, sql::dialect_spec(dialect));
  size_t written = 0;
  bool single = true;
  for (const sql::Token& t : tokens) {
    written += t.comments.size() + t.trailing.size();
    if (t.type == sql::TokenType::Op && t.text == ";")
      single = false;
  }
  size_t kept = 0;
  for (const sql::Node* n : sql::walk_preorder(tree->root()))
    kept += n->comments.size();
  if (single && kept != written)
    __builtin_trap();
  auto copy = sql::copy_tree(*tree);
  if (!sql::equal(copy->root(), tree->root()))
    __builtin_trap();
  // Our own output must read back as the same tree and print the same text.
  for (const std::string* out : {&plain, &same}) {
    if (!vellumark::foundation::is_valid_utf8(*out))
      __builtin_trap();
    std::unique_ptr<sql::Tree> again;
    try {
      again = sql::parse_one(*out, dialect);
    } catch (const sql::ParseError&) {
      __builtin_trap();
    }
    if (!sql::equal(again->root(), tree->root()))
      __builtin_trap();
  }
  auto again = sql::parse_one(plain, dialect);
  if (sql::generate(again->root(), dialect, false) != plain)
    __builtin_trap();
  return 0;
}
