/*
 * Computes the column names a PIVOT or UNPIVOT clause produces: the input columns minus those the
 * clause reads, then the new columns. Pivot names join each IN value's name with each aggregate's
 * alias or SQL text, following the dialect's PivotNaming rule. Unpivot appends the value and name
 * columns in dialect order. A column list on the clause's alias then renames the outputs by
 * position; nullopt means the names cannot be derived.
 */
#include "sql/qualify/pivot_columns.hpp"

#include <algorithm>

#include "sql/syntax/generator.hpp"
#include "sql/qualify/normalize_identifiers.hpp"

namespace vellumark::sql {
namespace {

// Example trace: -1.5 becomes _, then _minus_, _minus_1, _minus_1_point_, and finally
// _minus_1_point_5.
std::string underscored_number(std::string_view digits) {
  std::string out = "_";
  for (char c : digits) {
    if (c == '-')
      out += "minus_";
    else if (c == '.')
      out += "_point_";
    else
      out += c;
  }
  return out;
}

// The name part an IN value contributes; nullopt for a value that names no column.
std::optional<std::string> value_name(const Node* value, const PivotNaming& rule) {
  if (value->kind == Kind::Alias)
    return std::string(value->alias());
  if (value->kind == Kind::Literal) {
    if (value->has(flag::STRING))
      return rule.quote_strings ? "'" + value->text + "'" : value->text;
    return rule.number_underscore ? underscored_number(value->text) : value->text;
  }
  if (value->kind == Kind::Neg && value->get(Slot::This) &&
      value->get(Slot::This)->kind == Kind::Literal && !value->get(Slot::This)->has(flag::STRING)) {
    std::string number = "-" + value->get(Slot::This)->text;
    return rule.number_underscore ? underscored_number(number) : number;
  }
  // A tuple joins its parts' names with underscores, so (1, 'x') gives 1_x when strings are not
  // quoted. One unnamed part leaves the whole value unnamed.
  if (value->kind == Kind::Tuple) {
    std::string out;
    for (const Node* part : value->list(Slot::Expressions)) {
      auto name = value_name(part, rule);
      if (!name)
        return std::nullopt;
      out += (out.empty() ? "" : "_") + *name;
    }
    return out;
  }
  // Other expressions (dates, parameters, column names) are named in ways not worth guessing.
  return std::nullopt;
}

// Names of the columns `node` reads, for the columns a clause consumes.
void column_names(const Node* node, std::vector<std::string>& out) {
  for (const Node* c : find_all(const_cast<Node*>(node), Kind::Column))
    out.emplace_back(c->name());
}

std::vector<std::string> without(const std::vector<std::string>& input,
                                 const std::vector<std::string>& used) {
  std::vector<std::string> out;
  for (const std::string& c : input)
    if (std::find(used.begin(), used.end(), c) == used.end())
      out.push_back(c);
  return out;
}

std::optional<std::vector<std::string>>
pivoted(const Node* pivot, const std::vector<std::string>& input, Dialect dialect) {
  const PivotNaming& rule = dialect_spec(dialect).pivot_naming;
  std::vector<std::string> used;
  auto aggregates = pivot->list(Slot::Expressions);
  for (const Node* agg : aggregates)
    column_names(agg, used);
  if (const Node* field = pivot->get(Slot::Field))
    column_names(field, used);
  std::vector<std::string> out = without(input, used);
  auto values = pivot->list(Slot::Values);
  // Without IN values or without aggregates, the outputs are unknown.
  if (values.empty() || aggregates.empty())
    return std::nullopt;
  for (const Node* value : values) {
    auto base = value_name(value, rule);
    if (!base)
      return std::nullopt;
    for (const Node* agg : aggregates) {
      // An aliased aggregate contributes its alias. An unaliased function among several
      // contributes its generated SQL. A lone unaliased aggregate contributes nothing. An
      // unaliased non-function among several makes the names unknown.
      std::string suffix;
      if (agg->kind == Kind::Alias)
        suffix = agg->alias();
      else if (aggregates.size() > 1 && agg->kind == Kind::Function)
        suffix = generate(agg, dialect, false);
      else if (aggregates.size() > 1)
        return std::nullopt;
      if (rule.single_drops_alias && aggregates.size() == 1)
        suffix.clear();
      // Example: value 1 and an aggregate aliased total give 1_total, or total_1 when the alias
      // goes first. With single_drops_alias and one aggregate, the name is just 1.
      std::string name = suffix.empty()     ? *base
                         : rule.alias_first ? suffix + "_" + *base
                                            : *base + "_" + suffix;
      // A quoted string value keeps its case; anything else folds like an unquoted name.
      bool verbatim = rule.quote_strings && !base->empty() && (*base)[0] == '\'';
      out.push_back(verbatim ? name : normalize_name(name, false, dialect));
    }
  }
  return out;
}

// The input less the columns the IN list reads, then the value columns and the name columns.
// Expressions supply the value columns and the FOR field supplies the name columns; their order
// depends on unpivot_value_first.
std::optional<std::vector<std::string>>
unpivoted(const Node* pivot, const std::vector<std::string>& input, Dialect dialect) {
  std::vector<std::string> used;
  for (const Node* v : pivot->list(Slot::Values))
    column_names(v->kind == Kind::Alias ? v->get(Slot::This) : v, used);
  std::vector<std::string> out = without(input, used);
  std::vector<std::string> value_columns;
  for (const Node* e : pivot->list(Slot::Expressions))
    column_names(e, value_columns);
  std::vector<std::string> name_columns;
  if (const Node* field = pivot->get(Slot::Field))
    column_names(field, name_columns);
  // Without a value column or a name column, the outputs are unknown.
  if (value_columns.empty() || name_columns.empty())
    return std::nullopt;
  bool value_first = dialect_spec(dialect).pivot_naming.unpivot_value_first;
  const auto& first = value_first ? value_columns : name_columns;
  const auto& second = value_first ? name_columns : value_columns;
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

} // namespace

std::optional<std::vector<std::string>>
pivot_output_columns(const Node* pivot, const std::vector<std::string>& input, Dialect dialect) {
  auto out =
      pivot->has(flag::UNPIVOT) ? unpivoted(pivot, input, dialect) : pivoted(pivot, input, dialect);
  if (!out)
    return out;
  // A column list on the clause's alias renames its outputs in order.
  if (const Node* alias = pivot->get(Slot::Alias)) {
    auto names = alias->list(Slot::Columns);
    // Renaming stops at the shorter list. Two alias names over three outputs rename only the first
    // two.
    for (size_t i = 0; i < names.size() && i < out->size(); ++i)
      (*out)[i] = names[i]->name();
  }
  return out;
}

} // namespace vellumark::sql
