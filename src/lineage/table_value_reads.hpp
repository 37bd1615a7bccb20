// What the columns of a table-valued source read: an UNNEST's element and offset, FLATTEN's
// VALUE or a table function's output are computed from the columns of its arguments
// (UNNEST(t.arr) AS e WITH OFFSET AS o: e and o both read t.arr).
#pragma once
#include <string>
#include <vector>

#include "sql/scope/scope.hpp"

namespace vellumark::lineage {

class TableValueReads {
public:
  // `print` writes an argument column as the column graph names it.
  template <typename Print> TableValueReads(const sql::Scope& scope, const Print& print) {
    for (const sql::Source& source : scope.selected_sources()) {
      if (source.scope != nullptr || source.node == nullptr || source.node->is(sql::Kind::Table))
        continue;
      Valued v{source.name, {}, {}};
      if (const sql::Node* offset = source.node->get(sql::Slot::Offset))
        v.offset = std::string(offset->name());
      for (const sql::Node* column : sql::find_all(source.node, sql::Kind::Column))
        v.reads.push_back(print(column));
      if (!v.reads.empty())
        valued_.push_back(std::move(v));
    }
    scope_ = &scope;
  }
  // Whether the column reads such a source; `out` then gets the argument columns.
  bool reads(const sql::Node* column, std::vector<std::string>& out) const;

private:
  struct Valued {
    std::string name;   // what the query reads it by
    std::string offset; // BigQuery's WITH OFFSET name; empty without one
    std::vector<std::string> reads;
  };
  const sql::Scope* scope_ = nullptr;
  std::vector<Valued> valued_;
};

} // namespace vellumark::lineage
