// vellumark-sql: developer tool. Reads SQL on standard input and prints, per statement, the
// regenerated SQL on one line or "ParseError: <message>".
#include <iostream>
#include <sstream>
#include <string>

#include "sql/generator.hpp"
#include "sql/parser.hpp"

namespace sql = vellumark::sql;

int main(int argc, char** argv) {
  std::string from = "neutral";
  std::string to;
  bool comments = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--dialect" && i + 1 < argc) {
      from = argv[++i];
    } else if (arg == "--to" && i + 1 < argc) {
      to = argv[++i];
    } else if (arg == "--comments") {
      comments = true;
    } else {
      std::cerr << "usage: vellumark-sql --dialect D [--to D2|neutral] [--comments] < file.sql\n";
      return 2;
    }
  }
  auto source = sql::dialect_from_name(from);
  auto target = to.empty() ? source : sql::dialect_from_name(to);
  if (!source || !target) {
    std::cerr << "unknown dialect\n";
    return 2;
  }
  std::stringstream buffer;
  buffer << std::cin.rdbuf();
  std::string text = buffer.str();
  for (std::string_view statement : sql::split_statements(text, *source)) {
    try {
      auto tree = sql::parse_one(statement, *source);
      std::cout << sql::generate(tree->root(), *target, comments) << "\n";
    } catch (const sql::ParseError& e) {
      std::cout << "ParseError: " << e.what() << "\n";
    }
  }
  return 0;
}
