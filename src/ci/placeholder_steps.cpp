/*
 * Defines the texts of two placeholder checks and the step that plays them out: the check run is
 * started, shows a running summary, waits through the injected sleep function, then shows an
 * enable prompt and concludes as skipped.
 */
#include "ci/placeholder_steps.hpp"

#include <thread>

namespace vellumark::ci {

const PlaceholderTexts BreakingChangesCheck::TEXTS = {
    "breaking_changes", "Breaking Changes", "Running check for breaking changes...",
    std::chrono::seconds(5), "Enable Breaking Changes in the Vellumark Cloud dashboard"};

const PlaceholderTexts CostOptimizationCheck::TEXTS = {
    "cost_optimization", "Cost Optimization", "Analyzing for cost improvements",
    std::chrono::seconds(30), "Enable cost optimization in the Vellumark Cloud dashboard"};

void sleep_for_seconds(std::chrono::seconds seconds) {
  std::this_thread::sleep_for(seconds);
}

// texts_ keeps a reference, so the texts passed in must outlive the step; the subclasses pass
// their static TEXTS. The sleep function is injected so the wait can be replaced.
PlaceholderStep::PlaceholderStep(const PlaceholderTexts& texts, SleepFor sleep)
    : BaseCIStep(std::string(texts.id), std::string(texts.name)), texts_(texts),
      sleep_(std::move(sleep)) {}

// The context is unused; the order start, running text, wait, enable text, skipped is what the
// check run shows over time.
void PlaceholderStep::run(const StepContext&) {
  on_start();
  update_github_check_output(std::string(texts_.name), std::string(texts_.running_summary));
  sleep_(texts_.wait);
  update_github_check_output(std::string(texts_.name), std::string(texts_.enable_summary));
  on_complete(GithubCheckConclusion::SKIPPED);
}

} // namespace vellumark::ci
