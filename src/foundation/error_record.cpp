/*
 * Builds the data form of analysis error records: each error kind maps to its display name, a
 * record becomes an ordered JSON dictionary, and an optional context is built from a model's SQL
 * and the rule names in force. attach_context stores build_sql_context's result on the record,
 * which to_dict and to_string then emit, and error_dicts maps a list of records. Context building
 * catches every std::exception and falls back to an empty object, so a record is produced even
 * when its SQL cannot be processed.
 */
#include "foundation/error_record.hpp"

#include <exception>

#include "foundation/json_writer.hpp"
#include "foundation/sql_formatter.hpp"
#include "foundation/strings.hpp"

namespace vellumark::foundation {

namespace {

// Indexed by the enumerator's value, so the names must stay in the enum's order.
constexpr std::array<std::string_view, ALL_VELLUMARK_ERROR_TYPES.size()> ERROR_TYPE_VALUES = {
    "FileNotFoundError", "DatabaseError",   "OptimizeError",     "ParseError",
    "CycleError",        "NoContentsError", "MiscellaneousError"};

Json make_context(const std::string& sql, const std::vector<std::string>& rule_names,
                  bool format_sql) {
  std::string cleaned;
  bool first = true;
  // Whitespace-only lines are dropped and the rest joined by single newlines, so "a\n\n  \nb"
  // becomes "a\nb".
  for (const auto& line : split_lines(sql)) {
    if (!has_non_space(line))
      continue;
    if (!first)
      cleaned += '\n';
    first = false;
    cleaned += line;
  }
  if (format_sql)
    cleaned = format_jinja_sql(cleaned);
  // The rule list reads like a JSON array of names with its quotes taken out.
  Json names = Json::array();
  for (const auto& name : rule_names)
    names.push_back(name);
  // Dropping every quote character turns the dumped array into the bracketed list, e.g. names a
  // and b give "[a, b]".
  std::string adj_rules;
  for (const char c : dumps(names)) {
    if (c != '"')
      adj_rules += c;
  }
  Json context = Json::object();
  context.set("sql", cleaned);
  context.set("adj_rules", adj_rules);
  return context;
}

} // namespace

std::string_view to_string(VellumarkErrorType type) {
  // at() throws std::out_of_range for a value outside the table, such as an integer cast to the
  // enum.
  return ERROR_TYPE_VALUES.at(static_cast<std::size_t>(type));
}

std::string format_jinja_sql(const std::string& sql) {
  try {
    // Only SqlFormatError falls back to the raw text; any other exception propagates to the
    // caller.
    return format_templated_sql(sql);
  } catch (const SqlFormatError&) {
    return sql;
  }
}

Json build_sql_context(const std::optional<std::string>& sql,
                       const std::vector<std::string>& rule_names, bool format_sql) {
  // Without SQL the rule names are ignored and the context is an empty object.
  if (!sql)
    return Json::object();
  try {
    return make_context(*sql, rule_names, format_sql);
  } catch (const std::exception&) {
    // A context is a courtesy: the record must survive without one.
    return Json::object();
  }
}

Json VellumarkCliError::to_dict() const {
  Json out = Json::object();
  out.set("node_id", node_id);
  out.set("type", foundation::to_string(type));
  // Absent message and context become JSON null, so all five keys are present in every dictionary.
  out.set("msg", msg ? Json(*msg) : Json());
  out.set("dialect", foundation::to_string(dialect));
  out.set("context", context ? *context : Json());
  return out;
}

std::string VellumarkCliError::to_string() const {
  return dumps(to_dict());
}

void VellumarkCliError::attach_context(const std::optional<std::string>& sql,
                                       const std::vector<std::string>& rule_names,
                                       bool format_sql) {
  // Replaces any context attached earlier.
  context = build_sql_context(sql, rule_names, format_sql);
}

Json error_dicts(const std::optional<std::vector<VellumarkCliError>>& errors) {
  Json list = Json::array();
  if (errors) {
    for (const auto& error : *errors)
      list.push_back(error.to_dict());
  }
  return list;
}

} // namespace vellumark::foundation
