/*
 * Drives SlimCICheck against FakeGithub, which records every state a check run is given. Each test
 * creates a queued check run through a Repository and registers it with the step before calling
 * run with a StepContext. The recorded states then show how far the step moved the run. The last
 * test checks fenced_check_output, which wraps error text for the check-run output in a fence that
 * fits the output limit.
 */
#include <gtest/gtest.h>

#include "ci/github_text.hpp"
#include "ci/slim_ci_check.hpp"
#include "ci_test_support.hpp"
#include "fake_github.hpp"

namespace vellumark::ci {
namespace {

using foundation::Json;
using testing::FakeGithub;

// A pull-request folder with no dbt project in it: the build cannot even start, so the step
// takes its error road without running dbt.
TEST(SlimCICheck, AnErrorCompletesTheCheckRunThenShowsTheFencedMessageAndIsRaisedAgain) {
  testing::TempDir dir;
  DBTTransition transition = testing::plain_pair(dir.path());
  FakeGithub github;
  Repository repo{GithubClient("t", github.base_url()), "acme-data/dbt.models"};
  SlimCICheck step;
  // The run is created queued and registered before run(), because the step edits this registered
  // run rather than making its own.
  CheckRun run = repo.create_check_run(step.name, github.head_sha, "queued");
  step.register_check_run(run);

  std::vector<std::string> comments;
  // Retry is off and the comment writer only collects texts. The error road is expected to write
  // no pull-request comment.
  EXPECT_ANY_THROW(
      step.run({.transition = &transition,
                .retry = false,
                .create_comment = [&](const std::string& text) { comments.push_back(text); },
                .pr_id = "acme_data_dbt_models_7"}));

  auto states = github.check_runs().at(run.id());
  ASSERT_EQ(states.size(), 4u); // created, in progress, completed, output
  EXPECT_EQ(states[1].at("status").as_string(), "in_progress");
  EXPECT_EQ(states[2].at("conclusion").as_string(), "failure");
  const Json& output = states[3].at("output");
  EXPECT_EQ(output.at("title").as_string(), "Slim CI failed");
  std::string summary(output.at("summary").as_string());
  // rfind with position 0 is a prefix test: the summary must open with a plain three-backtick
  // fence line and end with the closing fence.
  EXPECT_EQ(summary.rfind("```\n", 0), 0u) << summary;
  EXPECT_EQ(summary.substr(summary.size() - 4), "\n```");
  // The output text repeats the summary exactly.
  EXPECT_EQ(output.at("text").as_string(), summary);
  EXPECT_TRUE(comments.empty());
}

// Without what it reads the step cannot start: its check run is left as the bot created it.
TEST(SlimCICheck, RefusesToStartWithoutATransitionOrACommentWriter) {
  testing::TempDir dir;
  DBTTransition transition = testing::plain_pair(dir.path());
  struct Case {
    const char* name;
    StepContext context;
    const char* missing;
  };
  // Each context leaves out one required field, and the error message must name that field in
  // quotes.
  const Case cases[] = {
      {"no transition", {.create_comment = [](const std::string&) {}}, "'transition'"},
      {"no comment writer", {.transition = &transition}, "'create_comment'"},
  };
  // Each case gets its own fake server and step, so the single recorded state belongs to this case
  // alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGithub github;
    Repository repo{GithubClient("t", github.base_url()), "acme-data/dbt.models"};
    SlimCICheck step;
    CheckRun run = repo.create_check_run(step.name, github.head_sha, "queued");
    step.register_check_run(run);
    try {
      step.run(c.context);
      ADD_FAILURE() << "ran";
    } catch (const MissingStepArgument& error) {
      EXPECT_NE(std::string(error.what()).find(c.missing), std::string::npos) << error.what();
    }
    EXPECT_EQ(github.check_runs().at(run.id()).size(), 1u); // created, never edited
  }
}

// The fence must match the text inside: four backticks in the text call for a five-backtick fence.
TEST(SlimCICheck, FencedOutputNeverLetsTheTextCloseTheBlockOrOverflow) {
  struct Case {
    std::string name;
    std::string text;
    std::string fence;
  } cases[] = {
      {"plain", "dbt said no", "```"},
      {"empty", "", "```"},
      {"backticks inside", "a ```` b", "`````"},
      {"too long", std::string(MAX_CHECK_OUTPUT_CHARACTERS + 10, 'x'), "```"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For the too-long case the text is MAX_CHECK_OUTPUT_CHARACTERS + 10 characters. It must
    // shrink so that the whole block, fences included, stays within the limit.
    std::string block = fenced_check_output(c.text);
    EXPECT_LE(count_characters(block), MAX_CHECK_OUTPUT_CHARACTERS);
    EXPECT_EQ(block.rfind(c.fence + "\n", 0), 0u);
    // The block must end with a line feed and then the same fence it opened with.
    EXPECT_EQ(block.substr(block.size() - c.fence.size() - 1), "\n" + c.fence);
  }
}

} // namespace
} // namespace vellumark::ci
