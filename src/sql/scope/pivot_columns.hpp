// The output columns of PIVOT and UNPIVOT: the source's columns less those the clause consumes,
// then the columns it makes, named the way each warehouse names them.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sql/dialects/dialect.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// DuckDB's COLUMNS(x) call with one argument, which a pivot's columns may stand in.
bool is_columns_call(const Node* n);

// The columns a PIVOT or UNPIVOT clause outputs when its input has `input` columns (names in
// the dialect's normal form); nullopt when the clause's shape leaves them unknown (IN ANY, a
// subquery of values).
std::optional<std::vector<std::string>>
pivot_output_columns(const Node* pivot, const std::vector<std::string>& input, Dialect dialect);

// The columns of DuckDB's PIVOT or UNPIVOT statement `pq`: its row keys (GROUP BY, else the
// input's columns it does not read), then the cells named by the IN lists; for UNPIVOT the
// input's other columns, then the name and value columns. `input` is the source's columns,
// nullptr when unknown; nullopt when the names depend on the data or on unknown input.
std::optional<std::vector<std::string>>
pivot_statement_output_columns(const Node* pq, const std::vector<std::string>* input,
                               Dialect dialect);
// Names of the source columns that ON and USING read; nullopt while a COLUMNS(...) or star
// stands there.
std::optional<std::vector<std::string>> pivot_statement_read_columns(const Node* pq);

} // namespace vellumark::sql
