// The bot's presence on one pull request during a CI run: one queued check run per configured
// step on the head commit, the steps run in order on one shared context, and one
// bot comment that it finds again by its header in every later run.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ci/ci_step.hpp"
#include "ci/github_client.hpp"
#include "ci/github_event.hpp"

namespace vellumark::ci {

using StepFactory = std::function<std::unique_ptr<BaseCIStep>()>;

template <typename Step> StepFactory step_type() {
  return [] { return std::make_unique<Step>(); };
}

struct CIConfig {
  std::vector<StepFactory> steps;
};

class GithubCIBot {
public:
  // Heading of the bot comment, followed by a blank line.
  static constexpr std::string_view HEADER = "# Vellumark CI 💿\n\n";

  // Without `client`, one is made with `token` at `github_api_url` (the default base when absent
  // or empty). Without `event`, it is read from GITHUB_EVENT_PATH.
  GithubCIBot(std::string token, CIConfig config, std::optional<GithubEvent> event = std::nullopt,
              std::optional<std::string> github_api_url = std::nullopt,
              std::optional<GithubClient> client = std::nullopt);

  // Rewrites the first comment that starts with HEADER and that the bot's own account wrote (any
  // bot account when the token may not say which is its own; never a person's); creates a
  // comment when there is none or GitHub refuses every edit. The whole body stays within
  // GitHub's comment limit.
  void create_or_update_comment(const std::string& contents);

  // Queues a check run per configured step, then runs the steps in order on a copy of `context`
  // whose `pr_id` is the event's. When a step (or a check-run creation) fails, the check runs
  // still queued are concluded as cancelled (the failing step's too when it lacked an argument
  // and so never started) and the failure goes on to the caller.
  void run_steps(const StepContext& context);

  const GithubEvent& event() const { return event_; }
  const PullRequest& pull_request() const { return pull_request_; }
  const std::vector<std::unique_ptr<BaseCIStep>>& queued_ci_steps() const {
    return queued_ci_steps_;
  }

  CIConfig config;

private:
  void cancel_queued(std::size_t from);

  GithubClient client_;
  GithubEvent event_;
  Repository repo_;
  PullRequest pull_request_;
  Issue issue_;
  bool own_login_asked_ = false;
  std::optional<std::string> own_login_;
  std::vector<std::unique_ptr<BaseCIStep>> queued_ci_steps_;
};

} // namespace vellumark::ci
