#include "warehouse/error_lines.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <regex>
#include <vector>

#include "foundation/strings.hpp"

namespace vellumark::warehouse {

namespace {

// Lines dbt puts before the statement with its default settings: its query comment and the
// opening of run_query's block. Among lines quoted alike, the one this offset gives wins.
constexpr long USUAL_OFFSET = 3;

// The index in `lines` of the line the warehouse quoted as line `number`, if it can be told.
std::optional<std::size_t> quoted_line(const std::vector<std::string>& lines, long number,
                                       std::string quoted) {
  // A long line is quoted in part, between "...".
  quoted = foundation::strip_whitespace(quoted);
  if (quoted.starts_with("..."))
    quoted.erase(0, 3);
  if (quoted.ends_with("..."))
    quoted.erase(quoted.size() - 3);
  if (quoted.empty())
    return std::nullopt;
  std::optional<std::size_t> best;
  long best_distance = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const long offset = number - 1 - static_cast<long>(k);
    if (offset < 0 || lines[k].find(quoted) == std::string::npos)
      continue;
    const long distance = std::labs(offset - USUAL_OFFSET);
    if (!best || distance < best_distance) {
      best = k;
      best_distance = distance;
    }
  }
  return best;
}

} // namespace

std::string model_error_lines(const std::string& message, const std::string& sent) {
  static const std::regex LINE_MARK(R"(LINE (\d+):([^\n]*))");
  // The warehouse counts line feeds only.
  const std::vector<std::string> lines = foundation::split_text(sent, '\n');
  constexpr std::size_t model_start = 1;
  if (lines.size() < 4)
    return message;
  const std::size_t model_lines = lines.size() - 3;
  std::string result;
  auto last = message.cbegin();
  for (std::sregex_iterator it(message.begin(), message.end(), LINE_MARK), end; it != end; ++it) {
    const std::smatch& match = *it;
    result.append(last, match[0].first);
    last = match[0].second;
    const long number = std::strtol(match[1].str().c_str(), nullptr, 10);
    std::optional<std::size_t> k = quoted_line(lines, number, match[2].str());
    if (!k) {
      result.append(match[0].first, match[0].second);
      continue;
    }
    const std::size_t at = std::clamp(*k, model_start, model_start + model_lines - 1);
    result += "LINE " + std::to_string(at - model_start + 1) + ":" + match[2].str();
  }
  result.append(last, message.cend());
  return result;
}

} // namespace vellumark::warehouse
