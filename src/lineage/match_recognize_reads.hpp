// What the output columns of a MATCH_RECOGNIZE over a table read: a measure reads the input
// columns its expression names, whichever pattern symbol qualifies them (LAST(down.price) reads
// price); any other output column is the input column of that name.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "sql/scope/scope.hpp"

namespace vellumark::lineage {

class MatchRecognizeReads {
public:
  explicit MatchRecognizeReads(const sql::Scope& scope);
  enum class Read { NONE, PASSED, MEASURE };
  // How the column reads such a source (NONE: it reads none); `out` gets the input columns it
  // reads, printed "table.column".
  Read reads(const sql::Node* column, std::vector<std::string>& out) const;

private:
  struct Measure {
    std::string name;
    std::vector<std::string> reads;
  };
  struct Matched {
    std::string source; // the name the query reads it by
    std::string input;  // the table's name
    std::vector<Measure> measures;
  };
  std::vector<Matched> matched_;
};

} // namespace vellumark::lineage
