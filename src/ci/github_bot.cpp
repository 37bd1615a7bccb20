#include "ci/github_bot.hpp"

#include <algorithm>

#include "ci/github_text.hpp"

namespace vellumark::ci {

namespace {

GithubClient make_client(std::string token, const std::optional<std::string>& github_api_url,
                         std::optional<GithubClient> client) {
  if (client) {
    return std::move(*client);
  }
  if (github_api_url && !github_api_url->empty()) {
    return GithubClient(std::move(token), *github_api_url);
  }
  return GithubClient(std::move(token));
}

GithubEvent take_event(std::optional<GithubEvent> event) {
  return event ? std::move(*event) : GithubEvent::from_env();
}

} // namespace

GithubCIBot::GithubCIBot(std::string token, CIConfig config, std::optional<GithubEvent> event,
                         std::optional<std::string> github_api_url,
                         std::optional<GithubClient> client)
    : config(std::move(config)),
      client_(make_client(std::move(token), github_api_url, std::move(client))),
      event_(take_event(std::move(event))),
      repo_(client_, event_.pull_request_info().full_repo_path()),
      pull_request_(repo_.get_pull(event_.pull_request_info().pr_number)),
      issue_(repo_.get_issue(event_.pull_request_info().pr_number)) {}

void GithubCIBot::create_or_update_comment(const std::string& contents) {
  std::string body = fit_characters(std::string(HEADER) + contents, MAX_COMMENT_CHARACTERS);
  if (!own_login_asked_) {
    own_login_ = client_.authenticated_login();
    own_login_asked_ = true;
  }
  const auto own = [this](const IssueComment& comment) {
    return own_login_ ? comment.user_login == *own_login_ : comment.user_is_bot;
  };
  // Another account's comment may carry the same header (quoted, or written to mislead); it is
  // never touched.
  for (const IssueComment& comment : issue_.get_comments()) {
    if (comment.body.starts_with(HEADER) && own(comment)) {
      try {
        issue_.edit_comment(comment.id, body);
        return;
      } catch (const GithubApiError&) {
        // One we may not edit (another bot's, when our own account is unknown, or one we may
        // no longer edit): the next candidate, or else a fresh comment.
        continue;
      }
    }
  }
  issue_.create_comment(body);
}

void GithubCIBot::run_steps(const StepContext& context) {
  const std::string head_sha = pull_request_.head_sha;
  std::size_t first_new = queued_ci_steps_.size();
  for (const StepFactory& make_step : config.steps) {
    std::unique_ptr<BaseCIStep> step = make_step();
    try {
      step->register_check_run(
          repo_.create_check_run(step->name, head_sha, GithubCheckStatus::QUEUED.value()));
    } catch (...) {
      cancel_queued(first_new);
      throw;
    }
    queued_ci_steps_.push_back(std::move(step));
  }

  StepContext offered = context;
  // The id as GitHub spells it: the CI schema name is made from it, and folding "-" and "."
  // into "_" here would give "dbt.models" and "dbt_models" of one owner the same schema.
  offered.pr_id = event_.pull_request_info().pr_id();
  for (std::size_t i = 0; i < queued_ci_steps_.size(); ++i) {
    try {
      queued_ci_steps_[i]->run(offered);
    } catch (const MissingStepArgument&) {
      cancel_queued(i); // this step never started either
      throw;
    } catch (...) {
      cancel_queued(i + 1);
      throw;
    }
  }
}

void GithubCIBot::cancel_queued(std::size_t from) {
  for (std::size_t i = from; i < queued_ci_steps_.size(); ++i) {
    try {
      queued_ci_steps_[i]->on_complete(GithubCheckConclusion::CANCELLED);
    } catch (const std::exception&) {
      // The failure that stopped the run is the one to report; GitHub is likely unreachable.
    }
  }
}

} // namespace vellumark::ci
