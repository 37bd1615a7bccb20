// Steps that stand in for checks enabled in the Vellumark Cloud dashboard: each shows its check
// run running for a while, then asks the user to enable the check and concludes as skipped.
#pragma once
#include <chrono>
#include <functional>
#include <string_view>

#include "ci/ci_step.hpp"

namespace vellumark::ci {

using SleepFor = std::function<void(std::chrono::seconds)>;
void sleep_for_seconds(std::chrono::seconds seconds);

struct PlaceholderTexts {
  std::string_view id;
  std::string_view name;
  std::string_view running_summary;
  std::chrono::seconds wait;
  std::string_view enable_summary;
};

class PlaceholderStep : public BaseCIStep {
public:
  PlaceholderStep(const PlaceholderTexts& texts, SleepFor sleep);
  void run(const StepContext& context) override;

private:
  const PlaceholderTexts& texts_;
  SleepFor sleep_;
};

class BreakingChangesCheck : public PlaceholderStep {
public:
  static const PlaceholderTexts TEXTS;
  explicit BreakingChangesCheck(SleepFor sleep = sleep_for_seconds)
      : PlaceholderStep(TEXTS, std::move(sleep)) {}
};

class CostOptimizationCheck : public PlaceholderStep {
public:
  static const PlaceholderTexts TEXTS;
  explicit CostOptimizationCheck(SleepFor sleep = sleep_for_seconds)
      : PlaceholderStep(TEXTS, std::move(sleep)) {}
};

} // namespace vellumark::ci
