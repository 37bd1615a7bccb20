// The vellumark-sql developer tool as a function, so that tests can drive it with streams.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace vellumark::sql {

// args: --dialect D [--to D2|neutral] [--comments]. Reads SQL from `in` and writes, per statement,
// the regenerated SQL on one line or "ParseError: <message>". Returns the exit status.
int run_sql_tool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err);

} // namespace vellumark::sql
