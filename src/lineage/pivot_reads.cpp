#include "lineage/pivot_reads.hpp"

#include <algorithm>

#include "sql/dialects/name_case.hpp"

#include "sql/scope/pivot_columns.hpp"

namespace vellumark::lineage {

using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return sql::fold_case(a, sql::CaseFold::Lower) == sql::fold_case(b, sql::CaseFold::Lower);
}

bool holds(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return same_name(n, name); });
}

void columns_under(const Node* node, std::vector<std::string>& out) {
  for (const Node* c : sql::find_all(const_cast<Node*>(node), Kind::Column))
    out.emplace_back(c->name());
}

} // namespace

PivotReads::PivotReads(const sql::Scope& scope) {
  for (const sql::Source& source : scope.selected_sources()) {
    const auto clauses = source.node->list(Slot::Pivots);
    if (clauses.size() != 1 || !clauses[0]->is(Kind::Pivot))
      continue;
    const Node* pivot = clauses[0];
    // Renamed outputs and unknown cells are left as they are.
    const Node* alias = pivot->get(Slot::Alias);
    if (alias != nullptr && !alias->list(Slot::Columns).empty())
      continue;
    std::string input(source.node->is(Kind::Table) ? source.node->name() : source.node->alias());
    auto made = sql::pivot_output_columns(pivot, {}, source.node->owner->dialect());
    if (input.empty() || !made)
      continue;
    pivoted_.push_back({source.name, std::move(input), pivot, std::move(*made)});
  }
}

bool PivotReads::reads(const Node* column, std::vector<Read>& out) const {
  const std::string_view qualifier = column->table_name();
  if (qualifier.empty())
    return false;
  for (const Pivoted& p : pivoted_) {
    if (p.source != qualifier)
      continue;
    const std::string_view name = column->name();
    if (!holds(p.made, name)) {
      out.push_back({p.input, std::string(name), false, false});
      return true;
    }
    if (p.pivot->has(sql::flag::UNPIVOT)) {
      std::vector<std::string> values;
      for (const Node* e : p.pivot->list(Slot::Expressions))
        columns_under(e, values);
      if (!holds(values, name))
        return true; // the name column
      std::vector<std::string> in;
      for (const Node* v : p.pivot->list(Slot::Values))
        columns_under(v->is(Kind::Alias) ? v->get(Slot::This) : v, in);
      for (auto& c : in)
        out.push_back({p.input, std::move(c), false, false});
      return true;
    }
    std::vector<std::string> aggregated, tested;
    for (const Node* agg : p.pivot->list(Slot::Expressions))
      columns_under(agg, aggregated);
    if (const Node* field = p.pivot->get(Slot::Field))
      columns_under(field, tested);
    for (auto& c : aggregated)
      out.push_back({p.input, std::move(c), false, true});
    for (auto& c : tested)
      out.push_back({p.input, std::move(c), true, false});
    return true;
  }
  return false;
}

} // namespace vellumark::lineage
