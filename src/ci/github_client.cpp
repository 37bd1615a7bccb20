/*
 * Sends GitHub REST API calls through one GithubClient and wraps repository, issue and check-run
 * operations around it. GithubClient::request builds the address from the base, the
 * percent-encoded segments and the query pairs, adds fixed headers and the bearer token, and masks
 * secrets in any JSON body. It turns a non-success status into GithubApiError. Repository, Issue
 * and CheckRun each hold their own GithubClient plus owner and repo, and only compose segment
 * lists for request. Issue::get_comments pages through comments until it gets a short page.
 */
#include "ci/github_client.hpp"

#include <cctype>
#include <cstdio>

#include "foundation/http.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/secrets.hpp"

namespace vellumark::ci {

using foundation::percent_encode;

using foundation::Json;

namespace {

// Page size asked of the comments endpoint; get_comments also stops when a page holds fewer than
// this, so 230 comments are read as pages of 100, 100 and 30.
constexpr std::size_t PAGE_SIZE = 100;

// Pulls GitHub's "message" string out of an error answer for the exception text; a body that fails
// to parse, or lacks a string message, gives "no message".
std::string answer_message(const foundation::HttpResponse& response) {
  try {
    Json body = response.json();
    if (const Json* message = body.find("message"); message != nullptr && message->is_string()) {
      return message->str();
    }
  } catch (const std::exception&) {
    // Not JSON (a proxy's error page): the status says enough.
  }
  return "no message";
}

// Reads the numeric "id" of a listed or created resource; used for comments and check runs.
std::int64_t id_of(const Json& resource) {
  return resource.at("id").as_int();
}

} // namespace

GithubClient::GithubClient(std::string token, std::string base_url, GithubClientOptions options)
    : token_(std::move(token)), base_url_(std::move(base_url)), options_(options) {
  if (base_url_.empty()) {
    base_url_ = std::string(DEFAULT_BASE_URL);
  }
  while (!base_url_.empty() && base_url_.back() == '/') {
    base_url_.pop_back();
  }
}

Json GithubClient::request(std::string_view method, const std::vector<std::string>& segments,
                           const std::vector<std::pair<std::string, std::string>>& query,
                           const std::optional<Json>& body) const {
  // Segments are joined with "/" after each is encoded, so {"repos","o","r"} becomes "/repos/o/r";
  // path is kept apart from url so the error text shows only the part below the base and no query.
  std::string path;
  for (const auto& segment : segments) {
    path += "/" + percent_encode(segment);
  }
  std::string url = base_url_ + path;
  // The first pair opens with "?" and later ones with "&": {{"per_page","100"},{"page","2"}} gives
  // "?per_page=100&page=2".
  for (std::size_t i = 0; i < query.size(); ++i) {
    url += (i == 0 ? "?" : "&") + percent_encode(query[i].first) + "=" +
           percent_encode(query[i].second);
  }
  foundation::HttpRequest request;
  request.method = std::string(method);
  request.url = url;
  request.options.timeout = options_.timeout;
  request.options.connect_timeout = options_.connect_timeout;
  request.options.headers = {{"Accept", "application/vnd.github+json"},
                             {"X-GitHub-Api-Version", "2022-11-28"},
                             {"User-Agent", "vellumark"}};
  // With no token the request goes out unauthenticated; the token is placed only in this header.
  if (!token_.empty()) {
    request.options.headers.emplace_back("Authorization", "Bearer " + token_);
  }
  if (body) {
    // Pull-request code can put anything into a check run or comment, a leaked token included.
    request.body = foundation::to_compact_json(foundation::mask_secrets(*body));
    request.options.headers.emplace_back("Content-Type", "application/json");
  }
  foundation::HttpResponse response = foundation::http_request(request);
  if (!response.ok()) {
    throw GithubApiError(response.status, "GitHub answered " + std::to_string(response.status) +
                                              " to " + request.method + " " + path + ": " +
                                              answer_message(response));
  }
  // An answer with no body returns a null Json instead of failing to parse.
  if (response.body.empty()) {
    return Json();
  }
  return foundation::parse_json(response.body);
}

std::optional<std::string> GithubClient::authenticated_login() const {
  try {
    return request("GET", {"user"}).at("login").str();
  } catch (const GithubApiError& error) {
    // 403 means the token may not read its own account, reported as no login; every other API
    // error is rethrown.
    if (error.status() == 403) {
      return std::nullopt;
    }
    throw;
  }
}

CheckRun::CheckRun(GithubClient client, std::string owner, std::string repo, std::int64_t id)
    : client_(std::move(client)), owner_(std::move(owner)), repo_(std::move(repo)), id_(id) {}

void CheckRun::edit(const Json& fields) const {
  client_.request("PATCH", {"repos", owner_, repo_, "check-runs", std::to_string(id_)}, {}, fields);
}

Issue::Issue(GithubClient client, std::string owner, std::string repo, std::int64_t number)
    : client_(std::move(client)), owner_(std::move(owner)), repo_(std::move(repo)),
      number_(number) {}

std::vector<IssueComment> Issue::get_comments() const {
  std::vector<IssueComment> comments;
  // Pages 1, 2, ... are requested in order and appended, keeping the server's order; it stops at
  // the first page shorter than PAGE_SIZE, so 200 comments cost a third request that returns an
  // empty page.
  for (int page = 1;; ++page) {
    Json answer = client_.request(
        "GET", {"repos", owner_, repo_, "issues", std::to_string(number_), "comments"},
        {{"per_page", std::to_string(PAGE_SIZE)}, {"page", std::to_string(page)}});
    for (const Json& item : answer.as_array()) {
      IssueComment comment;
      comment.id = id_of(item);
      // A missing or non-string body, or a user that is not an object, leaves the defaults: empty
      // text, empty login, not a bot.
      if (const Json* body = item.find("body"); body != nullptr && body->is_string()) {
        comment.body = body->str();
      }
      if (const Json* user = item.find("user"); user != nullptr && user->is_object()) {
        comment.user_login = user->get("login", "").str();
        // Only the user type "Bot" sets the flag; a missing type reads as "" and counts as not a
        // bot.
        comment.user_is_bot = user->get("type", "").str() == "Bot";
      }
      comments.push_back(std::move(comment));
    }
    if (answer.size() < PAGE_SIZE) {
      return comments;
    }
  }
}

IssueComment Issue::create_comment(const std::string& body) const {
  Json answer = client_.request(
      "POST", {"repos", owner_, repo_, "issues", std::to_string(number_), "comments"}, {},
      Json::object({{"body", body}}));
  // Only the id comes from the answer; the body is the one sent, and the login is left empty.
  return IssueComment{id_of(answer), body, ""};
}

void Issue::edit_comment(std::int64_t comment_id, const std::string& body) const {
  client_.request("PATCH",
                  {"repos", owner_, repo_, "issues", "comments", std::to_string(comment_id)}, {},
                  Json::object({{"body", body}}));
}

Repository::Repository(GithubClient client, std::string_view full_name)
    : client_(std::move(client)) {
  // Splits at the first slash: "acme/site" gives owner "acme" and repo "site", "acme" alone gives
  // repo "", and "a/b/c" gives repo "b/c". Nothing is sent here, so a malformed name shows only
  // when a request fails.
  auto slash = full_name.find('/');
  owner_ = std::string(full_name.substr(0, slash));
  repo_ = slash == std::string_view::npos ? "" : std::string(full_name.substr(slash + 1));
}

PullRequest Repository::get_pull(std::int64_t number) const {
  Json answer = client_.request("GET", {"repos", owner_, repo_, "pulls", std::to_string(number)});
  // Only the head commit sha is read from the pull request answer.
  return PullRequest{number, answer.at("head").at("sha").str()};
}

Issue Repository::get_issue(std::int64_t number) const {
  return Issue(client_, owner_, repo_, number);
}

// status is sent as given, such as "queued"; the returned CheckRun addresses the new run by the id
// GitHub assigned.
CheckRun Repository::create_check_run(const std::string& name, const std::string& head_sha,
                                      std::string_view status) const {
  Json answer = client_.request(
      "POST", {"repos", owner_, repo_, "check-runs"}, {},
      Json::object({{"name", name}, {"head_sha", head_sha}, {"status", std::string(status)}}));
  return CheckRun(client_, owner_, repo_, id_of(answer));
}

} // namespace vellumark::ci
