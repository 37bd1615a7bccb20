/*
 * Parses the tool's arguments and refuses combinations that do not go together. It then dispatches
 * to the optimise mode, the qualify mode, or plain translation, which reprints each statement from
 * the source dialect in the target one. The qualify and optimise modes print in the source
 * dialect, so --to and --comments are read only by plain translation.
 */
#include "sql/tool/sql_tool.hpp"

#include <iostream>
#include <optional>
#include <sstream>

#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"
#include "sql/tool/optimize_mode.hpp"
#include "sql/tool/qualify_mode.hpp"

namespace vellumark::sql {

int run_sql_tool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err) {
  std::string from = "neutral";
  std::string to;
  bool comments = false;
  bool qualify = false;
  QualifyOptions options;
  bool qualify_flags = false; // options that only --qualify reads
  bool optimize = false;
  std::optional<std::string> rule_list;
  std::optional<std::string> schema_path;
  // A flag that takes a value matches only when one follows, so a trailing "--to" falls through to
  // the usage text and status 2; a repeated flag keeps its last value.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dialect" && i + 1 < args.size()) {
      from = args[++i];
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      to = args[++i];
    } else if (args[i] == "--comments") {
      comments = true;
    } else if (args[i] == "--qualify") {
      qualify = true;
    } else if (args[i] == "--optimize") {
      optimize = true;
    } else if (args[i] == "--rules" && i + 1 < args.size()) {
      rule_list = args[++i];
    } else if (args[i] == "--schema" && i + 1 < args.size()) {
      schema_path = args[++i];
    } else if (args[i] == "--infer-schema") {
      options.infer_schema = true;
      qualify_flags = true;
    } else if (args[i] == "--no-validate") {
      options.validate_qualify_columns = false;
      qualify_flags = true;
    } else {
      err << "usage: vellumark-sql --dialect D [--to D2|neutral] [--comments] < file.sql\n"
             "       vellumark-sql --dialect D --qualify [--schema FILE] [--infer-schema] "
             "[--no-validate] < file.sql\n"
             "       vellumark-sql --dialect D --optimize [--rules r1,r2,...] [--schema FILE]"
             " < file.sql\n";
      return 2;
    }
  }
  auto source = dialect_from_name(from);
  // Without --to, the output dialect is the input one.
  auto target = to.empty() ? source : dialect_from_name(to);
  if (!source || !target) {
    // When the source is known, the failing name must be the --to one; "--dialect x" alone with an
    // unknown x reports 'x'.
    err << "unknown dialect '" << (source ? to : from) << "'\n";
    return 2;
  }
  if (qualify_flags && !qualify) {
    err << "--infer-schema and --no-validate go with --qualify\n";
    return 2;
  }
  if (schema_path && !qualify && !optimize) {
    err << "--schema goes with --qualify or --optimize\n";
    return 2;
  }
  if (rule_list && !optimize) {
    err << "--rules goes with --optimize\n";
    return 2;
  }
  if (qualify && optimize) {
    err << "--qualify and --optimize do not go together\n";
    return 2;
  }
  if (optimize) {
    // The default is every rule, in the order optimizer_rules() gives them; --rules replaces that
    // with only the named ones, in the order listed.
    std::vector<OptimizerRule> rules(optimizer_rules().begin(), optimizer_rules().end());
    if (rule_list) {
      auto named = rules_named(*rule_list, err);
      if (!named)
        return 2;
      rules = std::move(*named);
    }
    return run_optimize_mode(*source, schema_path, rules, in, out, err);
  }
  if (qualify) {
    return run_qualify_mode(*source, schema_path, in, out, err, options);
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // Only ParseError is caught here, so any other exception from parsing or printing ends the run.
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
