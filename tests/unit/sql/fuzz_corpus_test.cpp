// The fuzz target's seeds and its past findings, replayed: whatever parses must print SQL that
// reads back as the same tree and prints the same text, in UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/utf8.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"

namespace sql = vellumark::sql;

// Each corpus file's first byte picks the dialect by its value mod 7; byte 9, for example, gives
// index 2, Snowflake. The rest of the file is the SQL. Refused inputs are skipped. Accepted ones
// are printed with and without comments and must be valid UTF-8. They must also reparse to an
// equal tree and print identically again.
TEST(FuzzCorpus, EveryInputRoundTripsOrIsRefused) {
  static constexpr sql::Dialect DIALECTS[] = {sql::Dialect::Neutral,   sql::Dialect::BigQuery,
                                              sql::Dialect::Snowflake, sql::Dialect::Databricks,
                                              sql::Dialect::Redshift,  sql::Dialect::Postgres,
                                              sql::Dialect::DuckDB};
  std::filesystem::path dir = std::filesystem::path(VELLUMARK_SOURCE_DIR) / "tests/fuzz/corpus_sql";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string data = buffer.str();
    // An empty file has no dialect byte, so it is skipped and not counted.
    if (data.empty())
      continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    sql::Dialect dialect = DIALECTS[static_cast<unsigned char>(data[0]) % 7];
    std::unique_ptr<sql::Tree> tree;
    try {
      tree = sql::parse_one(data.substr(1), dialect);
    } catch (const sql::ParseError&) {
      // Refusing an input is allowed; only what parses must round-trip.
      continue;
    }
    for (bool comments : {false, true}) {
      std::string out = sql::generate(tree->root(), dialect, comments);
      EXPECT_TRUE(vellumark::foundation::is_valid_utf8(out)) << out;
      try {
        auto again = sql::parse_one(out, dialect);
        EXPECT_TRUE(sql::equal(tree->root(), again->root())) << out;
        EXPECT_EQ(sql::generate(again->root(), dialect, comments), out);
      } catch (const sql::ParseError& e) {
        // Unlike the input, the printed output must always parse again, so a ParseError here is a
        // failure.
        ADD_FAILURE() << out << "\n" << e.what();
      }
    }
  }
  // At least one non-empty file must have been read, so an emptied corpus fails instead of passing
  // with nothing checked.
  EXPECT_GT(files, 0);
}
