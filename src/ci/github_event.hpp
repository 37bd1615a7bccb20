// A read-only view of the event that started a GitHub Actions workflow run (the JSON document
// named by GITHUB_EVENT_PATH): what kind of event it is and which pull request it concerns.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ci/github_models.hpp"
#include "foundation/json_value.hpp"

namespace vellumark::ci {

class GithubEvent {
public:
  explicit GithubEvent(foundation::Json payload);
  static GithubEvent from_obj(foundation::Json obj);
  static GithubEvent from_path(const std::filesystem::path& path);
  // Throws when GITHUB_EVENT_PATH is not in the environment, before touching any file.
  static GithubEvent from_env();

  const foundation::Json& payload() const { return payload_; }

  bool is_review() const;
  bool is_comment() const;
  bool is_comment_added() const;
  bool is_pull_request() const;
  bool is_pull_request_closed() const;
  // Whether this event may start a build: a pull request opened, pushed to or reopened, or an
  // added comment or a review by the repository's owner, a member or a collaborator. Anyone can
  // comment on a public repository, and a build runs the pull request's code with the
  // workflow's secrets; under `pull_request_target` (the workflow's `event_name`) that holds for
  // the pull request itself, so its author must be trusted too.
  bool starts_build(std::optional<std::string_view> event_name = std::nullopt) const;

  std::string pull_request_url() const;
  // Parsed once; a failed read stores nothing, so the next read tries again.
  const PullRequestInfo& pull_request_info();
  std::optional<std::string> pull_request_comment_body() const;

private:
  foundation::Json payload_;
  std::optional<PullRequestInfo> pull_request_info_;
};

} // namespace vellumark::ci
