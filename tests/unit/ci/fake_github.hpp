// A fake GitHub REST API on loopback for the CI tests: one repository "acme-data/dbt.models"
// with one pull request, its issue comments and check runs. Records every request; a test can
// make any request fail or answer late through `fail_when`.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../foundation/http_test_server.hpp"
#include "foundation/json.hpp"

namespace vellumark::ci::testing {

// Answers every request from one lock-guarded state on the server's thread while the test seeds
// and reads that state from its own thread. The std::mutex member makes the class neither copyable
// nor movable, so the `this` captured by the handler stays valid for the object's whole life.
class FakeGithub {
public:
  using Request = test::FakeHttpServer::Request;
  using Reply = test::FakeHttpServer::Reply;

  // One issue comment as the fake stores it. `login` is the account that wrote it; it decides the
  // user type reported when comments are listed and whether an edit is allowed.
  struct Comment {
    std::int64_t id;
    std::string body;
    std::string login;
  };

  // `prefix` is the path of the API base below the host ("/api/v3" for GitHub Enterprise).
  explicit FakeGithub(std::string prefix = "") : prefix_(std::move(prefix)) {
    // Each request the server takes goes through answer, so the stored state is reached over HTTP
    // only through that routing.
    server_.set_handler([this](const Request& request) { return answer(request); });
  }

  // The base URL ends in the prefix, so a client that keeps it passes answer's prefix check.
  std::string base_url() const { return server_.url(prefix_); }
  std::vector<Request> requests() const { return server_.requests(); }

  void add_comment(const std::string& body, const std::string& login) {
    std::lock_guard lock(mutex_);
    // Ids come from the same counter as posted comments and created check runs, so no two objects
    // in the fake share an id.
    comments_.push_back({next_id_++, body, login});
  }
  std::vector<Comment> comments() const {
    std::lock_guard lock(mutex_);
    return comments_;
  }
  // Every state the check run went through: the creation's body, then each edit's body.
  std::map<std::int64_t, std::vector<foundation::Json>> check_runs() const {
    std::lock_guard lock(mutex_);
    return check_runs_;
  }
  // A reply that replaces the normal answer for requests the predicate picks.
  void fail_when(std::function<std::optional<Reply>(const Request&)> rule) {
    std::lock_guard lock(mutex_);
    rule_ = std::move(rule);
  }

  // Read by answer under the lock; a test sets them before it makes requests. `login` is the
  // account the token writes as: GET /user returns it when `user_status` is 200, and posted
  // comments and the edit check use it in every case.
  std::string login = "vellumark-bot";
  int user_status = 200;
  // Returned as the pull request's head commit, which check runs are then created on.
  std::string head_sha = "abc123";

private:
  static Reply json(int status, const foundation::Json& body) {
    return Reply{status, foundation::to_compact_json(body), {}, {}};
  }

  // Returns the value of the first `key=value` pair whose name is exactly `key`. For
  // "per_page=100&page=2" and key "page", the pair "per_page=100" does not start with "page=" and
  // is passed over, and "2" is returned. A key that is absent yields "0".
  static std::string query_value(const std::string& query, const std::string& key) {
    // The bound is inclusive so that the empty pair after a trailing '&' is still tested.
    for (std::size_t start = 0; start <= query.size();) {
      std::size_t end = query.find('&', start);
      end = end == std::string::npos ? query.size() : end;
      std::string pair = query.substr(start, end - start);
      if (pair.rfind(key + "=", 0) == 0) {
        return pair.substr(key.size() + 1);
      }
      start = end + 1;
    }
    return "0";
  }

  Reply answer(const Request& request) {
    std::lock_guard lock(mutex_);
    // The rule runs with mutex_ held, so it must not call fail_when or any other locking member of
    // the fake. A nullopt from it lets the normal routing answer.
    if (rule_) {
      if (auto reply = rule_(request)) {
        return *reply;
      }
    }
    std::string target = request.target;
    // An empty prefix matches every target. With "/api/v3", a request sent without the prefix gets
    // 404, which is how tests see that a client kept it.
    if (target.rfind(prefix_, 0) != 0) {
      return json(404, foundation::Json::object({{"message", "Not Found"}}));
    }
    target = target.substr(prefix_.size());
    std::string query;
    if (auto mark = target.find('?'); mark != std::string::npos) {
      query = target.substr(mark + 1);
      target = target.substr(0, mark);
    }
    const std::string repo = "/repos/acme-data/dbt.models";
    using foundation::Json;
    if (request.method == "GET" && target == "/user") {
      return user_status == 200 ? json(200, Json::object({{"login", login}}))
                                : json(user_status, Json::object({{"message", "Forbidden"}}));
    }
    if (request.method == "GET" && target == repo + "/pulls/7") {
      return json(200, Json::object({{"number", 7}, {"head", Json::object({{"sha", head_sha}})}}));
    }
    if (request.method == "GET" && target == repo + "/issues/7/comments") {
      // Page p with per_page n covers stored indices (p-1)*n up to p*n-1, cut at the end of the
      // list. With 230 comments and n = 100, page 3 returns indices 200 to 229, and page 4 returns
      // an empty array.
      std::size_t page = std::stoul(query_value(query, "page"));
      std::size_t per_page = std::stoul(query_value(query, "per_page"));
      Json list = Json::array();
      for (std::size_t i = (page - 1) * per_page; i < comments_.size() && i < page * per_page;
           ++i) {
        list.push_back(Json::object(
            {{"id", comments_[i].id},
             {"body", comments_[i].body},
             {"user",
              Json::object({{"login", comments_[i].login},
                            {"type", comments_[i].login.ends_with("[bot]") ? "Bot" : "User"}})}}));
      }
      return json(200, list);
    }
    if (request.method == "POST" && target == repo + "/issues/7/comments") {
      Json body = foundation::parse_json(request.body);
      // The comment is stored under the id before it is increased, and the reply carries that same
      // id.
      comments_.push_back({next_id_, body.at("body").str(), login});
      return json(201, Json::object({{"id", next_id_++}}));
    }
    const std::string comment_path = repo + "/issues/comments/";
    if (request.method == "PATCH" && target.rfind(comment_path, 0) == 0) {
      std::int64_t id = std::stoll(target.substr(comment_path.size()));
      for (Comment& comment : comments_) {
        if (comment.id == id) {
          // An edit of a comment written by another account is refused with 403, as GitHub refuses
          // it. Tests rely on this to tell which comment the bot chose to rewrite.
          if (comment.login != login) {
            return json(403, Json::object({{"message", "Must have admin rights"}}));
          }
          comment.body = foundation::parse_json(request.body).at("body").str();
          return json(200, Json::object({{"id", id}}));
        }
      }
      return json(404, Json::object({{"message", "Not Found"}}));
    }
    if (request.method == "POST" && target == repo + "/check-runs") {
      // The map is keyed by the id handed out, so its ascending order is creation order. Each
      // entry starts with the creation body.
      check_runs_[next_id_].push_back(foundation::parse_json(request.body));
      return json(201, Json::object({{"id", next_id_++}}));
    }
    const std::string check_path = repo + "/check-runs/";
    if (request.method == "PATCH" && target.rfind(check_path, 0) == 0) {
      std::int64_t id = std::stoll(target.substr(check_path.size()));
      // An edit to an id that was never created gets 404 and is not recorded.
      if (!check_runs_.contains(id)) {
        return json(404, Json::object({{"message", "Not Found"}}));
      }
      check_runs_[id].push_back(foundation::parse_json(request.body));
      return json(200, Json::object({{"id", id}}));
    }
    return json(404, Json::object({{"message", "Not Found"}}));
  }

  std::string prefix_;
  mutable std::mutex mutex_;
  std::vector<Comment> comments_;
  std::map<std::int64_t, std::vector<foundation::Json>> check_runs_;
  std::function<std::optional<Reply>(const Request&)> rule_;
  // Starts at 100 and only grows; comments and check runs both draw from it.
  std::int64_t next_id_ = 100;
  // Last, so that its thread stops before the state it answers from goes away.
  test::FakeHttpServer server_;
};

// A pull-request event for PR 7 of acme-data/dbt.models at the fake's address.
inline foundation::Json pull_request_event(const std::string& base_url) {
  using foundation::Json;
  // Carries only action "opened" and the pull request's self link. The link points into the fake
  // below its prefix, so calls derived from it reach the fake.
  return Json::object(
      {{"action", "opened"},
       {"pull_request",
        Json::object(
            {{"_links",
              Json::object(
                  {{"self", Json::object({{"href", base_url + "/repos/acme-data/"
                                                              "dbt.models/pulls/7"}})}})}})}});
}

} // namespace vellumark::ci::testing
