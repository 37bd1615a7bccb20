// The vellumark-sql developer tool as a function, so that tests can drive it with streams.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace vellumark::sql {

// args: --dialect D [--to D2|neutral] [--comments], --dialect D --qualify [--schema FILE], or
// --dialect D --optimize [--rules r1,r2,...] [--schema FILE] (default: every optimiser rule).
// Reads SQL from `in` and writes, per statement, the regenerated (qualified, optimised) SQL on
// one line, "ParseError: <message>" or, when qualifying, "OptimizeError: <message>". Returns the
// exit status (2 for a usage error).
int run_sql_tool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err);

} // namespace vellumark::sql
