// vellumark-sql: developer tool. Reads SQL on standard input and prints, per statement, the
// regenerated SQL on one line or "ParseError: <message>".
#include <iostream>

#include "sql/tool/sql_tool.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vellumark::sql::run_sql_tool(args, std::cin, std::cout, std::cerr);
}
