// Deterministic mutations of the golden SQL (cut, repeat, swap and inject characters): nothing
// may crash, and whatever still parses must print SQL that reads back as the same tree. A small
// stand-in for the fuzz target that runs with every test build, sanitizers included.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "golden.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"

namespace sql = vellumark::sql;

namespace {

// Applies up to three random edits to a copy of text. Each round draws two positions, orders them
// so i <= j, and picks one of four edits. It may erase up to 8 characters at i, repeat up to 16
// characters from i in place, swap the characters at i and j, or insert one piece from PIECES.
// When i == j, the first three edits change nothing. For example, with "SELECT a", i = 2 and j =
// 5, an erase removes "LEC" and leaves "SET a". An empty input comes back unchanged.
std::string mutate(const std::string& text, std::mt19937& rng) {
  static const std::string PIECES[] = {
      "(",  ")",  ",", "'", "\"",   "`", "::", ":",  "[", "]",  "{",  "}",  " -", "--",    "/*",
      "*/", "$$", "#", ";", " AS ", " ", "\n", "\\", "@", "$1", "->", "=>", "||", " NOT ", "*"};
  std::string out = text;
  std::uniform_int_distribution<int> op(0, 3);
  for (int round = 0; round < 3 && !out.empty(); ++round) {
    // Rebuilt every round because earlier edits change the length. size() - 1 cannot wrap, since
    // the loop only runs while out is non-empty.
    std::uniform_int_distribution<size_t> at(0, out.size() - 1);
    size_t i = at(rng), j = at(rng);
    if (i > j)
      std::swap(i, j);
    switch (op(rng)) {
    case 0:
      out.erase(i, std::min<size_t>(j - i, 8));
      break;
    case 1:
      out.insert(i, out.substr(i, std::min<size_t>(j - i, 16)));
      break;
    case 2:
      std::swap(out[i], out[j]);
      break;
    default:
      out.insert(i, PIECES[rng() % std::size(PIECES)]);
      break;
    }
  }
  return out;
}

TEST(Mutations, NoCrashAndStableRoundTrips) {
  // A fixed seed gives the same mutants on every run, so a failure can be repeated.
  std::mt19937 rng(20240601);
  int parsed = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VELLUMARK_FIXTURES_DIR) + "/sql")) {
    // The fixture file's stem picks the dialect. A stem that names no dialect is read as Neutral.
    auto dialect = sql::dialect_from_name(entry.path().stem().string());
    if (!dialect)
      dialect = sql::Dialect::Neutral;
    for (const GoldenCase& c : read_golden(entry.path().string())) {
      for (int k = 0; k < 40; ++k) {
        std::string text = mutate(c.input, rng);
        std::unique_ptr<sql::Tree> tree;
        try {
          tree = sql::parse_one(text, *dialect);
        } catch (const sql::ParseError&) {
          continue;
        }
        ++parsed;
        // Prints without comments, then reparses. The reprinted text must give back a tree equal
        // to the one it came from.
        std::string out = sql::generate(tree->root(), *dialect, false);
        try {
          auto again = sql::parse_one(out, *dialect);
          EXPECT_TRUE(sql::equal(tree->root(), again->root())) << text << "\n" << out;
        } catch (const sql::ParseError& e) {
          ADD_FAILURE() << text << "\n" << out << "\n" << e.what();
        }
        (void)sql::generate(tree->root(), *dialect, true);
        (void)sql::structure(tree->root());
      }
    }
  }
  // Makes sure enough mutants parse that the round-trip checks above actually ran.
  EXPECT_GT(parsed, 100);
}

} // namespace
