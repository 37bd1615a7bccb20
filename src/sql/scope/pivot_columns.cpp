/*
 * Derives the output column names of PIVOT and UNPIVOT clauses and of PIVOT statements, using the
 * dialect's pivot naming rules. For clauses, pivoted and unpivoted drop the input columns the
 * clause reads and append the generated ones; pivot_output_columns picks one of the two and
 * applies an alias column list. For statements, the read columns, the row keys and the cell names
 * from pivot_statement_cells are combined. Any name that cannot be derived makes the whole result
 * nullopt instead of a partial list.
 */
#include "sql/scope/pivot_columns.hpp"

#include <algorithm>

#include "foundation/ascii.hpp"
#include "sql/dialects/name_case.hpp"
#include "sql/syntax/generator.hpp"

namespace vellumark::sql {

// Matches COLUMNS(x) with exactly one argument in any letter case.
bool is_columns_call(const Node* n) {
  return n && n->kind == Kind::Function && n->list(Slot::Args).size() == 1 &&
         foundation::equals_ascii_case_blind(n->text, "columns");
}
namespace {

// "-1.5" becomes "_minus_1_point_5": a leading "_", then "minus_" for the sign, "1", "_point_" for
// the dot, "5".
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
  // A negative number parses as negation of a numeric literal and is named like a number with a
  // leading minus.
  if (value->kind == Kind::Neg && value->get(Slot::This) &&
      value->get(Slot::This)->kind == Kind::Literal && !value->get(Slot::This)->has(flag::STRING)) {
    std::string number = "-" + value->get(Slot::This)->text;
    return rule.number_underscore ? underscored_number(number) : number;
  }
  // Tuple parts join with underscores: (1, 'a') gives "1_a" when neither quoting nor number
  // underscores apply; any unnamable part makes the whole tuple nullopt.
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
  // The cast only serves find_all's signature; the nodes are only read.
  for (const Node* c : find_all(const_cast<Node*>(node), Kind::Column))
    out.emplace_back(c->name());
}

// Keeps input order and drops every occurrence of a used name.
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
  // The remaining input columns come first; the generated columns are appended after them.
  std::vector<std::string> out = without(input, used);
  auto values = pivot->list(Slot::Values);
  // Without IN values or aggregates no column names can be derived.
  if (values.empty() || aggregates.empty())
    return std::nullopt;
  for (const Node* value : values) {
    auto base = value_name(value, rule);
    if (!base)
      return std::nullopt;
    for (const Node* agg : aggregates) {
      std::string suffix;
      // Suffix rules: an alias names it; among several aggregates an unaliased call is named by
      // its generated SQL and any other unaliased expression gives nullopt; a single unaliased
      // aggregate adds no suffix.
      if (agg->kind == Kind::Alias)
        suffix = agg->alias();
      else if (aggregates.size() > 1 && agg->kind == Kind::Function)
        suffix = generate(agg, dialect, false);
      else if (aggregates.size() > 1)
        return std::nullopt;
      // This rule also drops an alias when there is a single aggregate.
      if (rule.single_drops_alias && aggregates.size() == 1)
        suffix.clear();
      // With base "a" and suffix "total", alias_first gives "total_a", otherwise "a_total".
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

std::optional<std::vector<std::string>>
unpivoted(const Node* pivot, const std::vector<std::string>& input, Dialect dialect) {
  std::vector<std::string> used;
  // The IN list's columns are consumed; an aliased value counts the columns of its inner
  // expression.
  for (const Node* v : pivot->list(Slot::Values))
    column_names(v->kind == Kind::Alias ? v->get(Slot::This) : v, used);
  std::vector<std::string> out = without(input, used);
  std::vector<std::string> value_columns;
  for (const Node* e : pivot->list(Slot::Expressions))
    column_names(e, value_columns);
  std::vector<std::string> name_columns;
  if (const Node* field = pivot->get(Slot::Field))
    column_names(field, name_columns);
  // Both the value column and the name column must be named, or nullopt.
  if (value_columns.empty() || name_columns.empty())
    return std::nullopt;
  // The dialect decides whether the value columns or the name columns come first at the end.
  bool value_first = dialect_spec(dialect).pivot_naming.unpivot_value_first;
  const auto& first = value_first ? value_columns : name_columns;
  const auto& second = value_first ? name_columns : value_columns;
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// The names of the cells of a PIVOT statement: each combination of the ON columns' IN values
// (the first column's values outermost), once per aggregate.
std::optional<std::vector<std::string>> pivot_statement_cells(const Node* pq, Dialect dialect) {
  const PivotNaming& rule = dialect_spec(dialect).pivot_naming;
  if (pq->list(Slot::On).empty())
    return std::nullopt;
  // One empty prefix lets the first ON column's values stand alone. ON a IN (1, 2), b IN ('x',
  // 'y') then gives 1_x, 1_y, 2_x, 2_y.
  std::vector<std::string> bases{""};
  for (const Node* on : pq->list(Slot::On)) {
    // Without an IN list the names come from the data.
    if (on->kind != Kind::In || on->has(flag::NEGATED) || !on->get(Slot::This) ||
        on->get(Slot::This)->kind != Kind::Column || on->list(Slot::Expressions).empty())
      return std::nullopt;
    std::vector<std::string> next;
    for (const std::string& prefix : bases) {
      for (const Node* value : on->list(Slot::Expressions)) {
        auto name = value_name(value, rule);
        if (!name)
          return std::nullopt;
        next.push_back(prefix.empty() ? *name : prefix + "_" + *name);
      }
    }
    bases = std::move(next);
  }
  auto aggregates = pq->list(Slot::Using);
  std::vector<std::string> out;
  for (const std::string& base : bases) {
    // Without USING, each combination is a cell by itself.
    if (aggregates.empty())
      out.push_back(base);
    for (const Node* agg : aggregates) {
      if (agg->kind == Kind::Alias)
        out.push_back(base + "_" + std::string(agg->alias()));
      else if (aggregates.size() == 1)
        out.push_back(base);
      else
        return std::nullopt; // named after the call as the warehouse prints it
    }
  }
  // Every cell name folds as an unquoted name, quoted string values included.
  for (std::string& name : out)
    name = normalize_name(name, false, dialect);
  return out;
}

bool reads_column_set(const Node* node) {
  for (const Node* f : find_all(const_cast<Node*>(node), {Kind::Function, Kind::Star})) {
    // count(*) counts rows: its star chooses no columns
    if (f->kind == Kind::Star && !(f->parent && f->parent->kind == Kind::Function))
      return true;
    if (f->kind == Kind::Function && is_columns_call(f))
      return true;
  }
  return false;
}

} // namespace

// The names of the columns read by ON and USING, or nullopt when either uses a star or
// COLUMNS(...).
std::optional<std::vector<std::string>> pivot_statement_read_columns(const Node* pq) {
  std::vector<std::string> used;
  for (Slot slot : {Slot::On, Slot::Using}) {
    for (const Node* item : pq->list(slot)) {
      // A column set chosen by pattern is known only once expanded.
      if (reads_column_set(item))
        return std::nullopt;
      column_names(item, used);
    }
  }
  return used;
}

std::optional<std::vector<std::string>>
pivot_statement_output_columns(const Node* pq, const std::vector<std::string>* input,
                               Dialect dialect) {
  auto used = pivot_statement_read_columns(pq);
  if (!used)
    return std::nullopt;
  std::vector<std::string> out;
  // UNPIVOT needs the input. The unread input columns are followed by the NAME column ("name" by
  // default) and, only without NAME, "value", which a tuple in ON makes unknowable. Then come the
  // names of the Values list.
  if (pq->has(flag::UNPIVOT)) {
    if (!input)
      return std::nullopt;
    out = without(*input, *used);
    const Node* name = pq->get(Slot::Name);
    out.emplace_back(name ? std::string(name->name()) : "name");
    if (!name) {
      for (const Node* on : pq->list(Slot::On))
        if (find_first(const_cast<Node*>(on), Kind::Tuple))
          return std::nullopt;
      out.emplace_back("value");
    }
    for (const Node* value : pq->list(Slot::Values))
      out.emplace_back(value->name());
    return out;
  }
  if (const Node* group = pq->get(Slot::Group)) {
    for (const Node* g : group->list(Slot::Expressions)) {
      // GROUP BY keys must be plain columns to be named.
      if (g->kind != Kind::Column)
        return std::nullopt;
      out.emplace_back(g->name());
    }
  } else if (input) {
    // Every column the statement does not otherwise read is a row key.
    out = without(*input, *used);
  } else {
    return std::nullopt;
  }
  auto cells = pivot_statement_cells(pq, dialect);
  if (!cells)
    return std::nullopt;
  out.insert(out.end(), cells->begin(), cells->end());
  return out;
}

std::optional<std::vector<std::string>>
pivot_output_columns(const Node* pivot, const std::vector<std::string>& input, Dialect dialect) {
  // Clause outputs come from one of the two helpers by the UNPIVOT flag; a nullopt result passes
  // through unrenamed.
  auto out =
      pivot->has(flag::UNPIVOT) ? unpivoted(pivot, input, dialect) : pivoted(pivot, input, dialect);
  if (!out)
    return out;
  // A column list on the clause's alias renames its outputs in order.
  if (const Node* alias = pivot->get(Slot::Alias)) {
    // As with MATCH_RECOGNIZE, renaming stops at the shorter of the alias list and the outputs.
    auto names = alias->list(Slot::Columns);
    for (size_t i = 0; i < names.size() && i < out->size(); ++i)
      (*out)[i] = names[i]->name();
  }
  return out;
}

} // namespace vellumark::sql
