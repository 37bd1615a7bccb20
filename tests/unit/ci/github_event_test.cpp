/*
 * Checks GithubEvent on webhook payloads: what kind of event each one is, whether it starts a
 * build, where the pull request's address is read from, and how the event file is found. Payloads
 * are parsed with parse_json and passed to from_obj; the last test goes through from_env and
 * from_path with GITHUB_EVENT_PATH set, unset or pointed at bad paths. pull_request_info is
 * checked for its derived id, and for being parsed once and kept only after a success.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../project/test_project_dir.hpp"
#include "ci/github_event.hpp"
#include "foundation/json.hpp"

namespace vellumark::ci {
namespace {

using foundation::Json;
using foundation::parse_json;

// The id expected from this address is "acme-data_dbt.models_7": owner, repository and number
// joined by underscores.
constexpr const char* PR_URL = "https://api.github.com/repos/acme-data/dbt.models/pulls/7";

TEST(GithubEvent, TellsTheKindOfEventAndFindsThePullRequest) {
  struct Case {
    const char* name;
    const char* payload;
    bool review, comment, added, pull_request, closed, starts_build;
  };
  // Comments by a member or the owner start a build and a stranger's does not. A review by a
  // collaborator starts one and a contributor's does not. Closed and labelled pull requests count
  // as pull requests but start none.
  const Case cases[] = {
      {"empty", "{}", false, false, false, false, false, false},
      {"pull request opened",
       R"({"action": "opened", "pull_request": {"_links": {"self": {"href": "URL"}}}})", false,
       false, false, true, false, true},
      {"pull request pushed to",
       R"({"action": "synchronize", "pull_request": {"_links": {"self": {"href": "URL"}}}})", false,
       false, false, true, false, true},
      {"pull request closed",
       R"({"action": "closed", "pull_request": {"_links": {"self": {"href": "URL"}}}})", false,
       false, false, true, true, false},
      {"pull request labelled",
       R"({"action": "labeled", "pull_request": {"_links": {"self": {"href": "URL"}}}})", false,
       false, false, true, false, false},
      {"comment by a member",
       R"({"action": "created", "comment": {"body": "go", "author_association": "MEMBER"},
           "issue": {"pull_request": {"url": "URL"}}})",
       false, true, true, false, false, true},
      {"comment without action by the owner",
       R"({"comment": {"body": "go", "author_association": "OWNER"},
           "issue": {"pull_request": {"url": "URL"}}})",
       false, true, true, false, false, true},
      {"comment by a stranger",
       R"({"action": "created", "comment": {"body": "go", "author_association": "NONE"},
           "issue": {"pull_request": {"url": "URL"}}})",
       false, true, true, false, false, false},
      {"deleted comment by a collaborator",
       R"({"action": "deleted", "comment": {"body": "go", "author_association": "COLLABORATOR"},
           "issue": {"pull_request": {"url": "URL"}}})",
       false, true, false, false, false, false},
      {"action differing only in case counts as added",
       R"({"action": "Deleted", "comment": {"body": "go", "author_association": "MEMBER"},
           "issue": {"pull_request": {"url": "URL"}}})",
       false, true, true, false, false, true},
      // A comment or review that is not one never falls through to the pull-request rule.
      {"comment with an empty body is no comment",
       R"({"action": "opened", "comment": {"body": "", "author_association": "NONE"},
           "pull_request": {"_links": {"self": {"href": "URL"}}}})",
       false, false, false, true, false, false},
      {"review by a collaborator",
       R"({"action": "submitted", "review": {"pull_request_url": "URL",
           "author_association": "COLLABORATOR"}})",
       true, false, false, false, false, true},
      {"review by a contributor",
       R"({"action": "submitted", "review": {"pull_request_url": "URL",
           "author_association": "CONTRIBUTOR"}, "pull_request": {"x": 1}})",
       true, false, false, true, false, false},
      {"empty review object is no review",
       R"({"action": "opened", "review": {}, "pull_request": {"_links": {"self": {"href": "URL"}}}})",
       false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.payload;
    // Only the first "URL" is replaced, and each payload holds at most one.
    if (auto at = text.find("URL"); at != std::string::npos) {
      text.replace(at, 3, PR_URL);
    }
    GithubEvent event = GithubEvent::from_obj(parse_json(text));
    EXPECT_EQ(event.is_review(), c.review);
    EXPECT_EQ(event.is_comment(), c.comment);
    EXPECT_EQ(event.is_comment_added(), c.added);
    EXPECT_EQ(event.is_pull_request(), c.pull_request);
    EXPECT_EQ(event.is_pull_request_closed(), c.closed);
    EXPECT_EQ(event.starts_build(), c.starts_build);
    // The comment body is offered exactly when the comment counts as added; a deleted comment or
    // an empty body gives nullopt.
    EXPECT_EQ(event.pull_request_comment_body(),
              c.added ? std::optional<std::string>("go") : std::nullopt);
    // The empty payload has no address at all. The inner try checks the message, then rethrows so
    // EXPECT_THROW still sees the exception.
    if (std::string(c.name) == "empty") {
      EXPECT_THROW(
          {
            try {
              event.pull_request_info();
            } catch (const std::exception& error) {
              EXPECT_STREQ(error.what(), "Unable to determine pull request url");
              throw;
            }
          },
          std::exception);
    } else {
      // A review takes its address from review.pull_request_url even when a pull_request object
      // without links is present, as the contributor case shows.
      EXPECT_EQ(event.pull_request_url(), PR_URL);
      EXPECT_EQ(event.pull_request_info().pr_id(), "acme-data_dbt.models_7");
    }
  }
}

// Under pull_request_target the workflow runs with its secrets for a pull request from anyone.
TEST(GithubEvent, PullRequestTargetNeedsATrustedAuthor) {
  struct Case {
    std::optional<std::string_view> event_name;
    const char* association; // nullptr: none given
    bool starts_build;
  };
  // Under pull_request_target, OWNER and COLLABORATOR authors start a build, while CONTRIBUTOR,
  // FIRST_TIME_CONTRIBUTOR and a missing association do not. Under pull_request, or with no event
  // name, NONE and FIRST_TIME_CONTRIBUTOR still start builds.
  const Case cases[] = {
      {"pull_request_target", "OWNER", true},
      {"pull_request_target", "COLLABORATOR", true},
      {"pull_request_target", "CONTRIBUTOR", false},
      {"pull_request_target", "FIRST_TIME_CONTRIBUTOR", false},
      {"pull_request_target", nullptr, false},
      {"pull_request", "FIRST_TIME_CONTRIBUTOR", true},
      {std::nullopt, "NONE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event_name.value_or("(unset)")) + " " +
                 (c.association ? c.association : "(none)"));
    Json pull_request =
        Json::object({{"_links", Json::object({{"self", Json::object({{"href", PR_URL}})}})}});
    if (c.association != nullptr) {
      // Set only when given, so the nullptr case has no author_association key at all.
      pull_request["author_association"] = Json(c.association);
    }
    GithubEvent event = GithubEvent::from_obj(
        Json::object({{"action", "opened"}, {"pull_request", std::move(pull_request)}}));
    EXPECT_EQ(event.starts_build(c.event_name), c.starts_build);
  }
}

TEST(GithubEvent, ReadsTheChosenPathStrictly) {
  struct Case {
    const char* payload;
    const char* missing_key;
  };
  // Each payload has the key its event kind chooses but lacks a key further down that path. The
  // error must name that key in single quotes.
  const Case cases[] = {
      // A comment event does not fall back to the pull request's own address.
      {R"({"comment": {"body": "x"}, "pull_request": {"_links": {"self": {"href": "u"}}}})",
       "issue"},
      {R"({"comment": {"body": "x"}, "issue": {"number": 3}})", "pull_request"},
      {R"({"review": {"id": 1}})", "pull_request_url"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    GithubEvent event = GithubEvent::from_obj(parse_json(c.payload));
    try {
      event.pull_request_url();
      ADD_FAILURE() << "no error";
    } catch (const foundation::JsonKeyError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("'") + c.missing_key + "'"),
                std::string::npos)
          << error.what();
    }
  }
}

TEST(GithubEvent, ParsesThePullRequestOnceAndRetriesAfterAFailure) {
  GithubEvent bad = GithubEvent::from_obj(
      parse_json(R"({"pull_request": {"_links": {"self": {"href": "https://x/pull/7"}}}})"));
  // The second call parses again and fails again, so a failure is not kept.
  EXPECT_THROW(bad.pull_request_info(), PullRequestUrlError);
  EXPECT_THROW(bad.pull_request_info(), PullRequestUrlError);

  GithubEvent good = GithubEvent::from_obj(parse_json(
      std::string(R"({"pull_request": {"_links": {"self": {"href": ")") + PR_URL + "\"}}}}"));
  const PullRequestInfo* first = &good.pull_request_info();
  // Both calls return the same address, so the parsed info is kept in the event and returned by
  // reference.
  EXPECT_EQ(first, &good.pull_request_info());
}

TEST(GithubEvent, ReadsTheFileNamedByTheEnvironment) {
  project::testing::TempDir dir;
  // The review address "a/b/c/d/o/r/x/5" has as many '/'-separated pieces as PR_URL, with 5 last,
  // and yields pull request number 5.
  dir.write("event.json", R"({"review": {"pull_request_url": "a/b/c/d/o/r/x/5"}})");
  dir.write("broken.json", "{not json");
  {
    project::testing::ScopedEnv env("GITHUB_EVENT_PATH", dir.file("event.json"));
    EXPECT_EQ(GithubEvent::from_env().pull_request_info().pr_number, 5);
  }
  {
    // An unset variable is an error.
    project::testing::ScopedEnv env("GITHUB_EVENT_PATH", std::nullopt);
    EXPECT_THROW(GithubEvent::from_env(), foundation::VellumarkError);
  }
  // A missing file, a directory and an empty path each throw VellumarkError.
  for (const std::string& path : {dir.file("missing.json"), dir.path(), std::string()}) {
    project::testing::ScopedEnv env("GITHUB_EVENT_PATH", path);
    EXPECT_THROW(GithubEvent::from_env(), foundation::VellumarkError) << path;
  }
  // from_path rejects malformed JSON too; the test accepts any exception type.
  EXPECT_ANY_THROW(GithubEvent::from_path(dir.file("broken.json")));
}

} // namespace
} // namespace vellumark::ci
