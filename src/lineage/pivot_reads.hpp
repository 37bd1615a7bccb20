// What the columns of a PIVOT or UNPIVOT read. A pivot cell holds its aggregates' columns over
// the rows whose FOR column holds the cell's value (that column only tests rows); an UNPIVOT's
// value column holds the columns of its IN list and its name column holds names; every other
// column passes through from the clause's input under its own name.
#pragma once
#include <string>
#include <vector>

#include "sql/scope/scope.hpp"

namespace vellumark::lineage {

class PivotReads {
public:
  explicit PivotReads(const sql::Scope& scope);

  struct Read {
    std::string input; // the input's name (table or derived table), the column graph's qualifier
    std::string column;
    bool tests;      // only decides which rows count (a PIVOT's FOR column)
    bool transforms; // an aggregate's column
  };
  // Whether the column reads a pivoted source; `out` then gets what it reads (nothing for an
  // UNPIVOT's name column).
  bool reads(const sql::Node* column, std::vector<Read>& out) const;

private:
  struct Clause {
    const sql::Node* pivot;
    std::vector<std::string> made; // the columns the clause makes
  };
  struct Pivoted {
    std::string source; // what the query reads it by
    std::string input;
    std::vector<Clause> clauses; // in the order they apply
  };
  static void through(const Clause& clause, const Read& read, std::vector<Read>& out);
  std::vector<Pivoted> pivoted_;
};

} // namespace vellumark::lineage
