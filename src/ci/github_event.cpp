#include "ci/github_event.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "foundation/error.hpp"
#include "foundation/json_reader.hpp"

namespace vellumark::ci {

using foundation::Json;

namespace {

// Roles whose comments and reviews may start a build (GitHub's author_association values).
constexpr std::array<std::string_view, 3> TRUSTED_ASSOCIATIONS = {"OWNER", "MEMBER",
                                                                  "COLLABORATOR"};

// Pull-request actions that bring new code to build; "closed", "labeled" and the like do not.
constexpr std::array<std::string_view, 3> BUILD_ACTIONS = {"opened", "synchronize", "reopened"};

// A key counts as set when present and not null, false, zero, "" or an empty array or object.
bool is_truthy(const Json& value) {
  switch (value.type()) {
  case foundation::JsonType::Null:
    return false;
  case foundation::JsonType::Bool:
    return value.as_bool();
  case foundation::JsonType::Int:
  case foundation::JsonType::UInt:
  case foundation::JsonType::Double:
    return value.as_double() != 0.0;
  default:
    return !value.empty();
  }
}

const Json& require_object(const Json& value, std::string_view what) {
  if (!value.is_object()) {
    throw foundation::JsonTypeError(std::string(what) + " is not an object");
  }
  return value;
}

// Present or not, whatever its value; a top-level value that is not an object fails here.
const Json* lookup(const Json& object, std::string_view key) {
  return require_object(object, "the event").find(key);
}

bool has_set(const Json& object, std::string_view key) {
  const Json* value = lookup(object, key);
  return value != nullptr && is_truthy(*value);
}

// Every key on the path must be present and every value on the way an object.
std::string read_path(const Json& payload, std::initializer_list<std::string_view> keys) {
  const Json* value = &payload;
  for (std::string_view key : keys) {
    value = &require_object(*value, "the value holding '" + std::string(key) + "'").at(key);
  }
  return value->str();
}

std::optional<std::string_view> action_of(const Json& payload) {
  const Json* action = lookup(payload, "action");
  if (action == nullptr || !action->is_string()) {
    return std::nullopt;
  }
  return action->as_string();
}

bool is_trusted_author(const Json& payload, std::string_view key) {
  const Json* author = lookup(payload, key);
  if (author == nullptr || !author->is_object()) {
    return false;
  }
  const Json* association = author->find("author_association");
  if (association == nullptr || !association->is_string()) {
    return false;
  }
  for (std::string_view trusted : TRUSTED_ASSOCIATIONS) {
    if (association->as_string() == trusted) {
      return true;
    }
  }
  return false;
}

} // namespace

GithubEvent::GithubEvent(Json payload) : payload_(std::move(payload)) {}

GithubEvent GithubEvent::from_obj(Json obj) {
  return GithubEvent(std::move(obj));
}

GithubEvent GithubEvent::from_path(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ignored;
  if (!in || std::filesystem::is_directory(path, ignored)) {
    throw foundation::VellumarkError("cannot open the GitHub event file '" + path.string() + "'");
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return from_obj(foundation::parse_json(text));
}

GithubEvent GithubEvent::from_env() {
  const char* path = std::getenv("GITHUB_EVENT_PATH");
  if (path == nullptr) {
    throw foundation::VellumarkError("GITHUB_EVENT_PATH is not set");
  }
  return from_path(path);
}

bool GithubEvent::is_review() const {
  return has_set(payload_, "review");
}

bool GithubEvent::is_comment() const {
  if (!has_set(payload_, "comment")) {
    return false;
  }
  return has_set(*lookup(payload_, "comment"), "body");
}

bool GithubEvent::is_comment_added() const {
  return is_comment() && action_of(payload_) != "deleted";
}

bool GithubEvent::is_pull_request() const {
  return has_set(payload_, "pull_request");
}

bool GithubEvent::is_pull_request_closed() const {
  return is_pull_request() && action_of(payload_) == "closed";
}

bool GithubEvent::starts_build(std::optional<std::string_view> event_name) const {
  // A comment or review payload is judged as one even when it is not set: falling through to
  // the pull request it also carries would start a build for anyone.
  if (lookup(payload_, "review") != nullptr) {
    return is_review() && action_of(payload_) != "deleted" && is_trusted_author(payload_, "review");
  }
  if (lookup(payload_, "comment") != nullptr) {
    return is_comment_added() && is_trusted_author(payload_, "comment");
  }
  if (!is_pull_request()) {
    return false;
  }
  const std::optional<std::string_view> action = action_of(payload_);
  if (std::find(BUILD_ACTIONS.begin(), BUILD_ACTIONS.end(), action) == BUILD_ACTIONS.end()) {
    return false;
  }
  return event_name != "pull_request_target" || is_trusted_author(payload_, "pull_request");
}

std::string GithubEvent::pull_request_url() const {
  if (is_review()) {
    return read_path(payload_, {"review", "pull_request_url"});
  }
  if (is_comment()) {
    return read_path(payload_, {"issue", "pull_request", "url"});
  }
  if (is_pull_request()) {
    return read_path(payload_, {"pull_request", "_links", "self", "href"});
  }
  throw foundation::VellumarkError("Unable to determine pull request url");
}

const PullRequestInfo& GithubEvent::pull_request_info() {
  if (!pull_request_info_) {
    pull_request_info_ = PullRequestInfo::create_from_pull_request_url(pull_request_url());
  }
  return *pull_request_info_;
}

std::optional<std::string> GithubEvent::pull_request_comment_body() const {
  if (!is_comment_added()) {
    return std::nullopt;
  }
  return lookup(payload_, "comment")->at("body").str();
}

} // namespace vellumark::ci
