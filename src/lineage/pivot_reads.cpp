/*
 * Traces columns that come out of PIVOT and UNPIVOT clauses back to the columns of the clauses'
 * input. The constructor records, per selected source, each clause with the output columns it
 * makes. reads() then takes a column qualified by such a source and walks it back through the
 * clauses from the last to the first. A PIVOT marks aggregated inputs as transformed and FOR
 * inputs as tested, while the name column of an UNPIVOT reads nothing.
 */
#include "lineage/pivot_reads.hpp"

#include <algorithm>

#include "sql/dialects/name_case.hpp"

#include "sql/scope/pivot_columns.hpp"

namespace vellumark::lineage {

using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

// Names are compared ignoring case, so a made column AMOUNT matches amount.
bool holds(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return sql::same_name_any_case(n, name); });
}

// Collects the name of every column below `node`, with duplicates kept.
void columns_under(const Node* node, std::vector<std::string>& out) {
  for (const Node* c : sql::find_all(const_cast<Node*>(node), Kind::Column))
    out.emplace_back(c->name());
}

} // namespace

PivotReads::PivotReads(const sql::Scope& scope) {
  for (const sql::Source& source : scope.selected_sources()) {
    const auto clauses = source.node->list(Slot::Pivots);
    // A table is followed by its name, and any other source (a derived table) by its alias; a
    // source with neither is skipped.
    std::string input(source.node->is(Kind::Table) ? source.node->name() : source.node->alias());
    if (clauses.empty() || input.empty())
      continue;
    Pivoted pivoted{source.name, std::move(input), {}};
    for (const Node* pivot : clauses) {
      // Renamed outputs and unknown cells are left as they are.
      const Node* alias = pivot->get(Slot::Alias);
      auto made = pivot->is(Kind::Pivot)
                      ? sql::pivot_output_columns(pivot, {}, source.node->owner->dialect())
                      : std::nullopt;
      // One clause whose output is unknown, or that is renamed by an alias column list, drops the
      // whole source, so reads() answers false for its columns.
      if (!made || (alias != nullptr && !alias->list(Slot::Columns).empty())) {
        pivoted.clauses.clear();
        break;
      }
      pivoted.clauses.push_back({pivot, std::move(*made)});
    }
    if (!pivoted.clauses.empty())
      pivoted_.push_back(std::move(pivoted));
  }
}

// What `read`, a column out of `clause`, reads from the clause's input.
void PivotReads::through(const Clause& clause, const Read& read, std::vector<Read>& out) {
  // A column the clause does not make comes unchanged from the clause's input.
  if (!holds(clause.made, read.column)) {
    out.push_back(read);
    return;
  }
  const Node* pivot = clause.pivot;
  if (pivot->has(sql::flag::UNPIVOT)) {
    std::vector<std::string> values;
    for (const Node* e : pivot->list(Slot::Expressions))
      columns_under(e, values);
    // Only the value column is named in the expressions, so any other made column is the name
    // column, which holds column names and reads no input.
    if (!holds(values, read.column))
      return; // the name column
    std::vector<std::string> in;
    // The value column reads every column of the IN list; an aliased entry is read through its
    // expression.
    for (const Node* v : pivot->list(Slot::Values))
      columns_under(v->is(Kind::Alias) ? v->get(Slot::This) : v, in);
    for (auto& c : in)
      out.push_back({read.input, std::move(c), read.tests, read.transforms});
    return;
  }
  std::vector<std::string> aggregated, tested;
  for (const Node* agg : pivot->list(Slot::Expressions))
    columns_under(agg, aggregated);
  if (const Node* field = pivot->get(Slot::Field))
    columns_under(field, tested);
  // Aggregated columns reach the cell changed, so they are marked as transformed, while FOR
  // columns pick the cell and are marked as tested.
  for (auto& c : aggregated)
    out.push_back({read.input, std::move(c), read.tests, true});
  for (auto& c : tested)
    out.push_back({read.input, std::move(c), true, read.transforms});
}

bool PivotReads::reads(const Node* column, std::vector<Read>& out) const {
  const std::string_view qualifier = column->table_name();
  if (qualifier.empty())
    return false;
  for (const Pivoted& p : pivoted_) {
    if (p.source != qualifier)
      continue;
    // Back from the last clause to the input: each clause reads the one before it.
    std::vector<Read> reads{{p.input, std::string(column->name()), false, false}};
    for (auto clause = p.clauses.rbegin(); clause != p.clauses.rend(); ++clause) {
      std::vector<Read> next;
      for (const Read& r : reads)
        through(*clause, r, next);
      reads = std::move(next);
    }
    out.insert(out.end(), reads.begin(), reads.end());
    // Returns true even when `out` gains nothing, as for an UNPIVOT name column.
    return true;
  }
  return false;
}

} // namespace vellumark::lineage
