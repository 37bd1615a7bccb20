/*
 * Parses a REST API pull-request address into owner, repository and number by splitting it at
 * every slash and reading the pieces from the end. Addresses with fewer pieces than the plain form
 * are rejected, and longer ones are accepted only when their tail has the repos/pulls shape.
 */
#include "ci/github_models.hpp"

#include <charconv>
#include <vector>

namespace vellumark::ci {

namespace {

constexpr std::size_t URL_SEGMENTS = 8;

std::vector<std::string_view> split_at_slashes(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t slash; (slash = text.find('/', start)) != std::string_view::npos;
       start = slash + 1) {
    pieces.push_back(text.substr(start, slash - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::int64_t parse_number(std::string_view text) {
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole piece must parse as an integer that fits int64: "", "7a" and out-of-range values all
  // throw.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw PullRequestUrlError("invalid pull request number: '" + std::string(text) + "'");
  }
  return number;
}

} // namespace

PullRequestInfo PullRequestInfo::create_from_pull_request_url(std::string_view pull_request_url) {
  auto segments = split_at_slashes(pull_request_url);
  std::size_t n = segments.size();
  if (n < URL_SEGMENTS) {
    throw PullRequestUrlError("not enough segments in pull request url (expected " +
                              std::to_string(URL_SEGMENTS) + ", got " + std::to_string(n) + ")");
  }
  // A longer address is accepted only when its tail is ".../repos/<owner>/<repo>/pulls/<n>":
  // the API base then carries a path (GitHub Enterprise), not a stray trailing piece.
  if (n > URL_SEGMENTS && (segments[n - 5] != "repos" || segments[n - 2] != "pulls")) {
    throw PullRequestUrlError("too many segments in pull request url (expected " +
                              std::to_string(URL_SEGMENTS) + ")");
  }
  PullRequestInfo info;
  info.owner = std::string(segments[n - 4]);
  info.repo = std::string(segments[n - 3]);
  info.pr_number = parse_number(segments[n - 1]);
  return info;
}

} // namespace vellumark::ci
