// The named arguments that the CI bot offers its steps. Each step declares, as data, which of
// them its `run` takes, and receives exactly those.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark::ci {

class DBTTransition;

inline constexpr std::array<std::string_view, 4> STEP_ARGUMENT_NAMES = {
    "transition", "retry", "create_comment", "pr_id"};

struct StepKeywordArguments {
  DBTTransition* transition = nullptr;
  std::optional<bool> retry;
  std::function<void(const std::string&)> create_comment;
  std::optional<std::string> pr_id;

  bool has(std::string_view name) const;
  // Only the arguments named; throws when one of them was not given (or is no argument at all),
  // naming `step` and the argument.
  StepKeywordArguments only(const std::vector<std::string_view>& names,
                            std::string_view step) const;
};

} // namespace vellumark::ci
