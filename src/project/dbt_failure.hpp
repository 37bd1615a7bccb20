// The error text of a failed dbt run, for operations that cannot go on without its output.
#pragma once
#include <string>

namespace vellumark::project {

struct ToolResult;

// "<what> failed: " followed by dbt's own error (the text after its console marker), else its
// standard error, else the end of its standard output.
std::string dbt_failure_message(const std::string& what, const ToolResult& result);

} // namespace vellumark::project
