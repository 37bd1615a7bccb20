/*
 * Checks that PullRequestInfo::create_from_pull_request_url reads owner, repository and number
 * from an API address and builds its joined path and id from them. Addresses of another shape must
 * raise PullRequestUrlError, and the message must say what is wrong. The second half checks the
 * check-status, conclusion and merge-state constants. Each one compares equal to its lowercase
 * text, and each is_ predicate is true only for its own member.
 */
#include <gtest/gtest.h>

#include "ci/github_models.hpp"

namespace vellumark::ci {
namespace {

TEST(PullRequestInfo, ReadsOwnerRepoAndNumberFromTheApiAddress) {
  struct Case {
    const char* url;
    const char* owner;
    const char* repo;
    std::int64_t number;
  };
  // Each case gives an address and the parts expected from it. "007" reads as 7, so leading zeros
  // are accepted. The third address has only slash-separated segments, showing that nothing before
  // the owner is compared.
  const Case cases[] = {
      {"https://api.github.com/repos/acme-data/dbt.models/pulls/7", "acme-data", "dbt.models", 7},
      {"https://api.github.com/repos/o/r/pulls/007", "o", "r", 7},
      {"a/b/c/d/o/r/x/5", "o", "r", 5}, // only the owner, repo and number are read
      {"https://ghe.example.com/api/v3/repos/o/r/pulls/12", "o", "r", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    PullRequestInfo info = PullRequestInfo::create_from_pull_request_url(c.url);
    // The comparison covers all three fields at once, so a wrong owner, repo or number fails the
    // same case.
    EXPECT_EQ(info, (PullRequestInfo{c.owner, c.repo, c.number}));
  }
  PullRequestInfo info = PullRequestInfo::create_from_pull_request_url(cases[0].url);
  EXPECT_EQ(info.full_repo_path(), "acme-data/dbt.models");
  // The id joins owner, repo and number with underscores and keeps the hyphen and dot as they
  // were: acme-data_dbt.models_7.
  EXPECT_EQ(info.pr_id(), "acme-data_dbt.models_7");
}

TEST(PullRequestInfo, RefusesAddressesOfAnotherShape) {
  struct Case {
    const char* url;
    const char* message_part;
  };
  // A trailing slash or an extra segment is reported as too many segments, even when the last
  // segment is also not a number. A query string stays part of the last segment and so makes the
  // number invalid. An empty last segment is refused as a number, not as a missing segment.
  const Case cases[] = {
      {"https://api.github.com/repos/o/r/pulls/7/", "too many segments"},
      {"https://api.github.com/x/repos/o/r/pull/7", "too many segments"},
      {"https://api.github.com/repos/o/r/pulls/x7/y", "too many segments"},
      {"https://github.com/o/r/pull/7", "expected 8, got 7"},
      {"https://api.github.com/repos/o/r/pulls/7?x=1", "invalid pull request number"},
      {"https://api.github.com/repos/o/r/pulls/seven", "invalid pull request number"},
      {"https://api.github.com/repos/o/r/pulls/", "invalid pull request number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      PullRequestInfo::create_from_pull_request_url(c.url);
      // Reaching this line means the address was accepted, which no case here allows. Any
      // exception other than PullRequestUrlError escapes the catch and fails the test too.
      ADD_FAILURE() << "no error";
    } catch (const PullRequestUrlError& error) {
      // Only a fragment of the message is matched, so the wording around it may change freely.
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
    }
  }
}

TEST(GithubEnums, MembersAreTheirTextsAndTestOnlyThemselves) {
  EXPECT_TRUE(GithubCheckStatus::IN_PROGRESS.is_in_progress());
  EXPECT_FALSE(GithubCheckStatus::IN_PROGRESS.is_queued());
  EXPECT_FALSE(GithubCheckStatus::IN_PROGRESS.is_completed());
  // Constants compare directly with a plain string literal, with no call to str().
  EXPECT_TRUE(GithubCheckStatus::IN_PROGRESS == "in_progress");
  EXPECT_EQ(GithubCheckConclusion::SKIPPED.str(), "skipped");
  EXPECT_EQ(GithubCheckConclusion::ACTION_REQUIRED.str(), "action_required");
  EXPECT_TRUE(GithubCheckConclusion::TIMED_OUT.is_timed_out());
  EXPECT_FALSE(GithubCheckConclusion::TIMED_OUT.is_cancelled());
  EXPECT_TRUE(MergeStateStatus::HAS_HOOKS.is_has_hooks());
  EXPECT_EQ(MergeStateStatus::HAS_HOOKS.str(), "has_hooks");
  EXPECT_FALSE(MergeStateStatus::CLEAN.is_dirty());
}

} // namespace
} // namespace vellumark::ci
