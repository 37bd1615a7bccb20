/*
 * Builds the one-line error text for a failed dbt run. It uses the first of three sources that
 * gives something: dbt's own error found in standard output, then standard error, then the tail of
 * standard output.
 */
#include "project/dbt_failure.hpp"

#include "foundation/dbt_errors.hpp"
#include "project/project.hpp"

namespace vellumark::project {

namespace {

// Strips spaces, tabs and line breaks at both ends; text made only of those becomes "".
std::string trimmed(std::string text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return "";
  }
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

} // namespace

std::string dbt_failure_message(const std::string& what, const ToolResult& result) {
  std::string detail;
  if (auto extracted = foundation::DBTError::extract_dbt_error(result.out)) {
    detail = *extracted;
  } else if (!trimmed(result.err).empty()) {
    detail = trimmed(result.err);
  } else {
    // A long output keeps only its last 2000 characters: a 5000-character output keeps characters
    // 3000 to 4999.
    constexpr std::size_t TAIL = 2000;
    std::string out = trimmed(result.out);
    detail = out.size() > TAIL ? out.substr(out.size() - TAIL) : out;
  }
  // When all three sources are empty there is no trailing colon: what "compile" gives "compile
  // failed".
  return detail.empty() ? what + " failed" : what + " failed: " + detail;
}

} // namespace vellumark::project
