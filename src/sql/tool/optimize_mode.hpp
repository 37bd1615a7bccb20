// The --optimize mode of vellumark-sql: each statement qualified as the lineage path qualifies it,
// then rewritten by optimiser rules, against an optional JSON schema file (see qualify_mode).
#pragma once
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "sql/dialects/dialect.hpp"
#include "sql/optimizer/optimizer.hpp"

namespace vellumark::sql {

// The rules named in a --rules list ("a,b,c"), in the order given; absent after writing the
// unknown name to `err`.
std::optional<std::vector<OptimizerRule>> rules_named(std::string_view list, std::ostream& err);

// Per statement one line: the optimised SQL, "ParseError: <message>" or
// "OptimizeError: <message>". Returns 0, or 2 (with a message on `err`) when the schema file
// cannot be read.
int run_optimize_mode(Dialect dialect, const std::optional<std::string>& schema_path,
                      std::span<const OptimizerRule> rules, std::istream& in, std::ostream& out,
                      std::ostream& err);

} // namespace vellumark::sql
