/*
 * Turns a --rules list into optimiser rules and runs the optimise mode. The schema is loaded once,
 * then each statement is qualified with the lineage options and handed to the optimiser with the
 * chosen rules. The shared printing loop of the qualify mode writes each result.
 */
#include "sql/tool/optimize_mode.hpp"

#include <iostream>
#include <sstream>

#include "sql/qualify/qualify.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"
#include "sql/tool/qualify_mode.hpp"

namespace vellumark::sql {

std::optional<std::vector<OptimizerRule>> rules_named(std::string_view list, std::ostream& err) {
  std::vector<OptimizerRule> rules;
  size_t start = 0;
  while (true) {
    // Each pass takes the text up to the next comma: "a,b" yields "a" (start 0, comma 1), then "b"
    // (start 2, no comma), and the missing comma ends the loop.
    size_t comma = list.find(',', start);
    std::string_view name = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const OptimizerRule* rule = optimizer_rule_named(name);
    if (!rule) {
      err << "unknown rule '" << name << "'; the rules are:";
      for (const auto& known : optimizer_rules())
        err << " " << known.name;
      err << "\n";
      return std::nullopt;
    }
    rules.push_back(*rule);
    if (comma == std::string_view::npos)
      return rules;
    start = comma + 1;
  }
}

int run_optimize_mode(Dialect dialect, const std::optional<std::string>& schema_path,
                      std::span<const OptimizerRule> rules, std::istream& in, std::ostream& out,
                      std::ostream& err) {
  std::optional<SchemaPtr> schema = load_tool_schema(dialect, schema_path, err);
  if (!schema)
    return 2;
  print_each_statement(dialect, in, out, [&](Node* root) {
    root = qualify_query(root, dialect, *schema, lineage_qualify_options());
    return optimize(root, *schema, dialect, rules);
  });
  return 0;
}

} // namespace vellumark::sql
