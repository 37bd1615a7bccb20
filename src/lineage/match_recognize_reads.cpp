/*
 * Records, for each table read through a single MATCH_RECOGNIZE and nothing else, the measures it
 * defines and the input columns each one names. The constructor fills this once per scope, and
 * reads() then resolves a qualified column against it: a measure hands back its recorded reads,
 * any other name is taken as the same-named input column. Unqualified columns never match.
 */
#include "lineage/match_recognize_reads.hpp"

#include <algorithm>

namespace vellumark::lineage {

using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

// Joins table and column as "table.column" and removes every double quote, so the column `"Price"`
// of `orders` gives orders.Price.
std::string input_column(std::string_view input, std::string_view name) {
  std::string out(input);
  out += '.';
  out += name;
  out.erase(std::remove(out.begin(), out.end(), '"'), out.end());
  return out;
}

} // namespace

MatchRecognizeReads::MatchRecognizeReads(const sql::Scope& scope) {
  for (const sql::Source& source : scope.selected_sources()) {
    auto clauses = source.node->list(Slot::Pivots);
    // Only a table read through MATCH_RECOGNIZE alone: a PIVOT beside it renames columns.
    if (!source.is_table() || clauses.size() != 1 || !clauses[0]->is(Kind::MatchRecognize))
      continue;
    // The qualifier a query uses for the source and the table's own name are kept apart, so
    // reads() can match the first and report the second.
    Matched m{source.name, std::string(source.node->name()), {}};
    for (Node* measure : clauses[0]->list(Slot::Expressions)) {
      Measure entry{std::string(measure->output_name()), {}};
      for (const Node* column : sql::find_all(measure, Kind::Column)) {
        const Node* name = column->get(Slot::This);
        // A star in a measure names no single column, so it adds no read.
        if (name && name->is(Kind::Star))
          continue;
        // The pattern symbol is dropped and the table name used instead, so down.price and
        // up.price both become orders.price.
        std::string read = input_column(m.input, column->name());
        // Each input column is listed once per measure, even when the expression names it through
        // several symbols.
        if (std::find(entry.reads.begin(), entry.reads.end(), read) == entry.reads.end())
          entry.reads.push_back(std::move(read));
      }
      m.measures.push_back(std::move(entry));
    }
    matched_.push_back(std::move(m));
  }
}

MatchRecognizeReads::Read MatchRecognizeReads::reads(const Node* column,
                                                     std::vector<std::string>& out) const {
  std::string_view qualifier = column->table_name();
  if (qualifier.empty())
    return Read::NONE;
  for (const Matched& m : matched_) {
    if (m.source != qualifier)
      continue;
    for (const Measure& measure : m.measures) {
      if (measure.name == column->name()) {
        out.insert(out.end(), measure.reads.begin(), measure.reads.end());
        return Read::MEASURE;
      }
    }
    // A name that matches no measure is passed through from the input unchanged.
    out.push_back(input_column(m.input, column->name()));
    return Read::PASSED;
  }
  return Read::NONE;
}

} // namespace vellumark::lineage
