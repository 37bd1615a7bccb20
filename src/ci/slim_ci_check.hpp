// The Slim CI step: builds what the pull request changed, then publishes the run's summary on
// its check run and in the bot comment and concludes from the run's statuses.
#pragma once
#include "ci/ci_step.hpp"

namespace vellumark::ci {

class SlimCICheck : public BaseCIStep {
public:
  SlimCICheck() : BaseCIStep("slim_ci", "Slim CI") {}
  // Reads `transition`, `pr_id`, `retry` and `create_comment`; without a transition or a
  // comment writer it throws before it starts. A build without run results concludes failure
  // and returns; any error is reported on the check run (completed first, then the output) and
  // raised again.
  void run(const StepContext& context) override;
};

// `text` in a code block that fits a check run's output, its closing fence kept.
std::string fenced_check_output(std::string_view text);

} // namespace vellumark::ci
