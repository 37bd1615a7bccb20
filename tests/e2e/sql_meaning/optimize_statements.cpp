// optimize-statements: the road a model's SQL takes in the lineage, for the meaning check.
// Reads statements on standard input and prints per statement one line: the statement
// qualified (with the lineage's options) and optimised by the named rules (default: all), or
// "ParseError: ..." / "OptimizeError: ...". An empty rule list qualifies only.
//   optimize-statements --dialect D --schema FILE [--rules r1,r2,...]
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "../../unit/sql_qualify/helpers.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/json_reader.hpp"
#include "sql/optimizer/optimizer.hpp"
#include "sql/qualify/qualify.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"
#include "sql/tool/qualify_mode.hpp"

using namespace vellumark::sql;

namespace {

std::vector<OptimizerRule> rules_named(const std::optional<std::string>& list) {
  if (!list) {
    auto all = optimizer_rules();
    return {all.begin(), all.end()};
  }
  std::vector<OptimizerRule> out;
  std::stringstream names(*list);
  for (std::string name; std::getline(names, name, ',');) {
    const OptimizerRule* rule = optimizer_rule_named(name);
    if (!rule)
      throw std::runtime_error("unknown rule " + name);
    out.push_back(*rule);
  }
  return out;
}

} // namespace

int main(int argc, char** argv) {
  std::string dialect_name, schema_path;
  std::optional<std::string> rule_list;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--dialect")
      dialect_name = argv[i + 1];
    else if (arg == "--schema")
      schema_path = argv[i + 1];
    else if (arg == "--rules")
      rule_list = argv[i + 1];
    else {
      std::cerr << "optimize-statements: unknown argument " << arg << "\n";
      return 2;
    }
  }
  try {
    Dialect dialect = dialect_named(dialect_name);
    std::vector<OptimizerRule> rules = rules_named(rule_list);
    SchemaArg schema;
    if (!schema_path.empty()) {
      schema = schema_mapping_from_json(
          vellumark::foundation::parse_json(vellumark::foundation::read_file(schema_path)));
    }
    SchemaPtr prepared = ensure_schema(schema, dialect);
    std::stringstream buffer;
    buffer << std::cin.rdbuf();
    std::string input = buffer.str();
    for (std::string_view statement : split_statements(input, dialect)) {
      try {
        auto tree = parse_one(statement, dialect);
        Node* root = qualify_query(tree->root(), dialect, prepared, testing::lineage_options());
        root = optimize(root, prepared, dialect, rules);
        std::cout << generate(root, dialect, false) << "\n";
      } catch (const ParseError& e) {
        std::cout << "ParseError: " << e.what() << "\n";
      } catch (const OptimizeError& e) {
        std::cout << "OptimizeError: " << e.what() << "\n";
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "optimize-statements: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
