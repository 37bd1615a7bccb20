// Small value types through which the CI automation speaks about GitHub: pull-request
// coordinates and the check-run and merge-state vocabularies.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/error.hpp"

namespace vellumark::ci {

// A pull-request address that does not have the shape of a REST API pull-request address.
class PullRequestUrlError : public foundation::VellumarkError {
public:
  using VellumarkError::VellumarkError;
};

// Never raised by the system; kept for callers that signal a failed check themselves.
class TestFailure : public foundation::VellumarkError {
public:
  using VellumarkError::VellumarkError;
};

struct PullRequestInfo {
  std::string owner;
  std::string repo;
  std::int64_t pr_number = 0;

  // From a REST API address ".../repos/<owner>/<repo>/pulls/<number>". The API base may carry a
  // path of its own (GitHub Enterprise: "https://host/api/v3").
  static PullRequestInfo create_from_pull_request_url(std::string_view pull_request_url);

  std::string full_repo_path() const { return owner + "/" + repo; }
  std::string pr_id() const { return owner + "_" + repo + "_" + std::to_string(pr_number); }

  friend bool operator==(const PullRequestInfo&, const PullRequestInfo&) = default;
};

// A string enumeration: each member is its lower-case value text and compares equal to it.
// `Values` is a table of the member texts in declaration order.
template <typename Tag> class GithubEnum {
public:
  constexpr explicit GithubEnum(std::string_view value) : value_(value) {}
  constexpr std::string_view value() const { return value_; }
  std::string str() const { return std::string(value_); }
  friend constexpr bool operator==(GithubEnum a, GithubEnum b) { return a.value_ == b.value_; }
  friend constexpr bool operator==(GithubEnum a, std::string_view text) { return a.value_ == text; }

private:
  std::string_view value_;
};

struct GithubCheckStatus : GithubEnum<GithubCheckStatus> {
  using GithubEnum::GithubEnum;
  static const GithubCheckStatus QUEUED, IN_PROGRESS, COMPLETED;
  bool is_queued() const { return *this == QUEUED; }
  bool is_in_progress() const { return *this == IN_PROGRESS; }
  bool is_completed() const { return *this == COMPLETED; }
};
inline constexpr GithubCheckStatus GithubCheckStatus::QUEUED{"queued"};
inline constexpr GithubCheckStatus GithubCheckStatus::IN_PROGRESS{"in_progress"};
inline constexpr GithubCheckStatus GithubCheckStatus::COMPLETED{"completed"};

struct GithubCheckConclusion : GithubEnum<GithubCheckConclusion> {
  using GithubEnum::GithubEnum;
  static const GithubCheckConclusion SUCCESS, FAILURE, NEUTRAL, CANCELLED, TIMED_OUT,
      ACTION_REQUIRED, SKIPPED;
  bool is_success() const { return *this == SUCCESS; }
  bool is_failure() const { return *this == FAILURE; }
  bool is_neutral() const { return *this == NEUTRAL; }
  bool is_cancelled() const { return *this == CANCELLED; }
  bool is_timed_out() const { return *this == TIMED_OUT; }
  bool is_action_required() const { return *this == ACTION_REQUIRED; }
  bool is_skipped() const { return *this == SKIPPED; }
};
inline constexpr GithubCheckConclusion GithubCheckConclusion::SUCCESS{"success"};
inline constexpr GithubCheckConclusion GithubCheckConclusion::FAILURE{"failure"};
inline constexpr GithubCheckConclusion GithubCheckConclusion::NEUTRAL{"neutral"};
inline constexpr GithubCheckConclusion GithubCheckConclusion::CANCELLED{"cancelled"};
inline constexpr GithubCheckConclusion GithubCheckConclusion::TIMED_OUT{"timed_out"};
inline constexpr GithubCheckConclusion GithubCheckConclusion::ACTION_REQUIRED{"action_required"};
inline constexpr GithubCheckConclusion GithubCheckConclusion::SKIPPED{"skipped"};

struct MergeStateStatus : GithubEnum<MergeStateStatus> {
  using GithubEnum::GithubEnum;
  static const MergeStateStatus BEHIND, BLOCKED, CLEAN, DIRTY, DRAFT, HAS_HOOKS, UNKNOWN, UNSTABLE;
  bool is_behind() const { return *this == BEHIND; }
  bool is_blocked() const { return *this == BLOCKED; }
  bool is_clean() const { return *this == CLEAN; }
  bool is_dirty() const { return *this == DIRTY; }
  bool is_draft() const { return *this == DRAFT; }
  bool is_has_hooks() const { return *this == HAS_HOOKS; }
  bool is_unknown() const { return *this == UNKNOWN; }
  bool is_unstable() const { return *this == UNSTABLE; }
};
inline constexpr MergeStateStatus MergeStateStatus::BEHIND{"behind"};
inline constexpr MergeStateStatus MergeStateStatus::BLOCKED{"blocked"};
inline constexpr MergeStateStatus MergeStateStatus::CLEAN{"clean"};
inline constexpr MergeStateStatus MergeStateStatus::DIRTY{"dirty"};
inline constexpr MergeStateStatus MergeStateStatus::DRAFT{"draft"};
inline constexpr MergeStateStatus MergeStateStatus::HAS_HOOKS{"has_hooks"};
inline constexpr MergeStateStatus MergeStateStatus::UNKNOWN{"unknown"};
inline constexpr MergeStateStatus MergeStateStatus::UNSTABLE{"unstable"};

} // namespace vellumark::ci
