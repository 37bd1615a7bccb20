// bench_sql_parse --list FIXTURES_DIR    prints the golden corpus as "dialect<TAB>escaped sql"
// lines bench_sql_parse --time CORPUS [ROUNDS]  parses and regenerates every statement ROUNDS times
// and
//                                         prints one JSON line with the timings
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "golden.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"

namespace sql = vellumark::sql;

namespace {

// Doubles backslashes and writes tab, newline and carriage return as two-character escapes. This
// way each statement fits on one corpus line, and the first tab separates it from the dialect. For
// example, a tab becomes "\t" and a lone backslash becomes "\\".
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// Reverses escape(). A backslash followed by any other character yields that character, so "\\"
// gives one backslash. A backslash at the very end is kept as it is.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Sorting the paths makes the listing order stable. A file's stem names its dialect, and files
// whose stem is not a known dialect are skipped.
int list(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".sql")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::string dialect = path.stem().string();
    if (!sql::dialect_from_name(dialect))
      continue;
    for (const GoldenCase& c : read_golden(path.string()))
      std::cout << dialect << '\t' << escape(c.input) << '\n';
  }
  return 0;
}

// Skips corpus lines that have no tab or an unknown dialect. bytes counts the input once, and the
// throughput figure multiplies it by rounds.
int time_corpus(const std::string& path, int rounds) {
  struct Item {
    sql::Dialect dialect;
    std::string text;
  };
  std::vector<Item> items;
  std::ifstream in(path);
  std::string line;
  size_t bytes = 0;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos)
      continue;
    auto d = sql::dialect_from_name(line.substr(0, tab));
    if (!d)
      continue;
    items.push_back({*d, unescape(line.substr(tab + 1))});
    bytes += items.back().text.size();
  }
  size_t failures = 0;
  size_t out_bytes = 0;
  // The timed loop covers both parsing and regeneration; corpus loading is outside it.
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const Item& item : items) {
      try {
        auto tree = sql::parse_one(item.text, item.dialect);
        out_bytes += sql::generate(tree->root(), item.dialect, false).size();
      } catch (const sql::ParseError&) {
        ++failures;
      }
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double statements = static_cast<double>(items.size()) * rounds;
  // Every round parses the same items, so failures divided by rounds is the failure count of one
  // round. For example, 6 failures over 2 rounds reports 3.
  std::cout << "{\"statements\": " << items.size() << ", \"rounds\": " << rounds
            << ", \"seconds\": " << seconds
            << ", \"us_per_statement\": " << seconds * 1e6 / statements
            << ", \"mb_per_s\": " << static_cast<double>(bytes) * rounds / seconds / 1e6
            << ", \"failures\": " << failures / static_cast<size_t>(rounds)
            << ", \"output_bytes\": " << out_bytes << "}\n";
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--list")
    return list(args[1]);
  if (args.size() >= 2 && args[0] == "--time")
    return time_corpus(args[1], args.size() >= 3 ? std::stoi(args[2]) : 2000);
  std::cerr << "usage: bench_sql_parse --list FIXTURES_DIR | --time CORPUS [ROUNDS]\n";
  return 2;
}
