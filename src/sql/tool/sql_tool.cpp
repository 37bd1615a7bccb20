#include "sql/tool/sql_tool.hpp"

#include <iostream>
#include <sstream>

#include "sql/generator.hpp"
#include "sql/parser.hpp"

namespace vellumark::sql {

int run_sql_tool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err) {
  std::string from = "neutral";
  std::string to;
  bool comments = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dialect" && i + 1 < args.size()) {
      from = args[++i];
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      to = args[++i];
    } else if (args[i] == "--comments") {
      comments = true;
    } else {
      err << "usage: vellumark-sql --dialect D [--to D2|neutral] [--comments] < file.sql\n";
      return 2;
    }
  }
  auto source = dialect_from_name(from);
  auto target = to.empty() ? source : dialect_from_name(to);
  if (!source || !target) {
    err << "unknown dialect '" << (source ? to : from) << "'\n";
    return 2;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  for (std::string_view statement : split_statements(text, *source)) {
    try {
      auto tree = parse_one(statement, *source);
      out << generate(tree->root(), *target, comments) << "\n";
    } catch (const ParseError& e) {
      out << "ParseError: " << e.what() << "\n";
    }
  }
  return 0;
}

} // namespace vellumark::sql
