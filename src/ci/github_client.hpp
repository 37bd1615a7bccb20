// A thin client of GitHub's REST API for the CI bot: repositories, pull requests, issue comments
// and check runs. The token travels only in the Authorization header: never in an address, a
// log line or an error text. Every address piece taken from outside is percent-encoded.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/json_value.hpp"

namespace vellumark::ci {

// GitHub answered, but not with success. Carries the method, the path below the API base and
// GitHub's own message; never the token or the base address.
class GithubApiError : public foundation::VellumarkError {
public:
  GithubApiError(long status, const std::string& message)
      : VellumarkError(message), status_(status) {}
  long status() const { return status_; }

private:
  long status_;
};

struct GithubClientOptions {
  std::chrono::milliseconds timeout{60000};
  std::chrono::milliseconds connect_timeout{10000};
};

class GithubClient {
public:
  static constexpr std::string_view DEFAULT_BASE_URL = "https://api.github.com";

  // `base_url` may carry a path (GitHub Enterprise: "https://host/api/v3"); empty means the
  // default base.
  explicit GithubClient(std::string token, std::string base_url = std::string(DEFAULT_BASE_URL),
                        GithubClientOptions options = {});

  const std::string& base_url() const { return base_url_; }

  // One request to base + the percent-encoded segments (+ query). Non-success answers throw
  // GithubApiError; an empty answer body gives null.
  foundation::Json request(std::string_view method, const std::vector<std::string>& segments,
                           const std::vector<std::pair<std::string, std::string>>& query = {},
                           const std::optional<foundation::Json>& body = std::nullopt) const;

  // The login of the token's account; nullopt when the token may not ask (the Actions token and
  // App installation tokens, whose account differs from App to App).
  std::optional<std::string> authenticated_login() const;

private:
  std::string token_;
  std::string base_url_;
  GithubClientOptions options_;
};

// One check run on GitHub; the step that owns it edits it.
class CheckRun {
public:
  CheckRun(GithubClient client, std::string owner, std::string repo, std::int64_t id);
  std::int64_t id() const { return id_; }
  // PATCH with exactly the fields given (status, conclusion, output).
  void edit(const foundation::Json& fields) const;

private:
  GithubClient client_;
  std::string owner_;
  std::string repo_;
  std::int64_t id_;
};

struct IssueComment {
  std::int64_t id = 0;
  std::string body;
  std::string user_login;
  bool user_is_bot = false; // an App's or the Actions account, never a person's
};

class Issue {
public:
  Issue(GithubClient client, std::string owner, std::string repo, std::int64_t number);
  std::int64_t number() const { return number_; }
  // Every comment, oldest first, page by page.
  std::vector<IssueComment> get_comments() const;
  IssueComment create_comment(const std::string& body) const;
  void edit_comment(std::int64_t comment_id, const std::string& body) const;

private:
  GithubClient client_;
  std::string owner_;
  std::string repo_;
  std::int64_t number_;
};

struct PullRequest {
  std::int64_t number = 0;
  std::string head_sha;
};

// Addresses one repository; making one sends nothing.
class Repository {
public:
  // `full_name` is "<owner>/<repo>".
  Repository(GithubClient client, std::string_view full_name);
  PullRequest get_pull(std::int64_t number) const;
  Issue get_issue(std::int64_t number) const;
  CheckRun create_check_run(const std::string& name, const std::string& head_sha,
                            std::string_view status) const;

private:
  GithubClient client_;
  std::string owner_;
  std::string repo_;
};

} // namespace vellumark::ci
