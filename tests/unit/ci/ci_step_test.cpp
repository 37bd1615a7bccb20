/*
 * Drives BaseCIStep and the placeholder checks against FakeGithub, which records every request and
 * each check run's states by id. A step is attached to a newly created check run, and the tests
 * then read back the PATCH bodies after the creation state. The checks cover the exact fields of
 * each step action, which texts the step keeps when a send fails, how long output is cut to
 * GitHub's limit, and the order in which placeholder steps edit, wait and conclude.
 */
#include <gtest/gtest.h>

#include "ci/ci_step.hpp"
#include "ci/github_text.hpp"
#include "ci/placeholder_steps.hpp"
#include "fake_github.hpp"

namespace vellumark::ci {
namespace {

using foundation::Json;
using foundation::parse_json;
using testing::FakeGithub;

// A fresh FakeGithub per fixture, with a repository client pointed at its base URL using the token
// "t".
struct Fixture {
  FakeGithub github;
  Repository repo{GithubClient("t", github.base_url()), "acme-data/dbt.models"};

  // A step with a freshly created check run; returns that check run's id.
  std::int64_t attach(BaseCIStep& step) {
    CheckRun run = repo.create_check_run(step.name, github.head_sha, "queued");
    step.register_check_run(run);
    return run.id();
  }
  std::vector<Json> edits(std::int64_t id) {
    // The first recorded state of a check run is its creation, so only the states after it are
    // edits.
    auto states = github.check_runs().at(id);
    return {states.begin() + 1, states.end()};
  }
};

TEST(BaseCIStep, EachOperationSendsExactlyItsFields) {
  struct Case {
    const char* name;
    std::function<void(BaseCIStep&)> call;
    const char* sent;
  };
  const Case cases[] = {
      {"start", [](BaseCIStep& s) { s.on_start(); }, R"({"status": "in_progress"})"},
      {"success", [](BaseCIStep& s) { s.on_success(); },
       R"({"status": "completed", "conclusion": "success"})"},
      {"fail", [](BaseCIStep& s) { s.on_fail(); },
       R"({"status": "completed", "conclusion": "failure"})"},
      {"complete", [](BaseCIStep& s) { s.on_complete(GithubCheckConclusion::NEUTRAL); },
       R"({"status": "completed", "conclusion": "neutral"})"},
      {"output without text", [](BaseCIStep& s) { s.update_github_check_output("T", "S"); },
       R"({"output": {"title": "T", "summary": "S"}})"},
      {"output with empty text", [](BaseCIStep& s) { s.update_github_check_output("T", "S", ""); },
       R"({"output": {"title": "T", "summary": "S"}})"},
      {"output with absent title",
       [](BaseCIStep& s) { s.update_github_check_output(std::nullopt, "S", "X"); },
       R"({"output": {"title": null, "summary": "S", "text": "X"}})"},
  };
  // Each case gets a fresh fixture and step, so exactly one edit is expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    BaseCIStep step("slim_ci", "Slim CI");
    std::int64_t id = fixture.attach(step);
    c.call(step);
    auto edits = fixture.edits(id);
    ASSERT_EQ(edits.size(), 1u);
    // Comparing dumped text also checks key order and absent keys. An empty text is left out just
    // like a missing one, while a missing title is sent as null.
    EXPECT_EQ(foundation::dumps(edits[0]), foundation::dumps(parse_json(c.sent)));
  }
}

TEST(BaseCIStep, RecordsTheTextsLastSentEvenWhenTheEditFails) {
  Fixture fixture;
  BaseCIStep step("slim_ci", "Slim CI");
  // Without a check run, on_start throws before any request is sent.
  EXPECT_THROW(step.on_start(), foundation::VellumarkError); // no check run yet
  EXPECT_TRUE(fixture.github.requests().empty());
  fixture.attach(step);
  step.update_github_check_output("T1", "S1", "X1");
  step.update_github_check_output("T2", "S2");
  // An update that gives no text leaves the stored text at X1.
  EXPECT_EQ(step.text, "X1");
  fixture.github.fail_when([](const FakeGithub::Request& request) {
    return request.method == "PATCH" ? std::optional(FakeGithub::Reply{500, "{}", {}, {}})
                                     : std::nullopt;
  });
  // The PATCH fails with 500, yet title and summary are already replaced, so a missing summary is
  // stored as nullopt.
  EXPECT_THROW(step.update_github_check_output("T3", std::nullopt), GithubApiError);
  EXPECT_EQ(step.title, "T3");
  EXPECT_EQ(step.summary, std::nullopt);
  // The base step has no run of its own.
  EXPECT_THROW(step.run({}), NotImplementedError);
}

TEST(BaseCIStep, CutsOutputToGithubsLimit) {
  Fixture fixture;
  BaseCIStep step("slim_ci", "Slim CI");
  std::int64_t id = fixture.attach(step);
  std::string long_text;
  // Each "é" is two bytes in UTF-8 but one character, so the summary has 80000 characters and the
  // text 80001.
  for (int i = 0; i < 40000; ++i) {
    long_text += "é";
  }
  step.update_github_check_output("T", long_text + long_text, long_text + long_text + "x");
  Json output = fixture.edits(id).at(0).at("output");
  for (const char* key : {"summary", "text"}) {
    std::string sent = output.at(key).str();
    // Both are cut to exactly the limit, counted in characters rather than bytes, with the note
    // included in that count.
    EXPECT_EQ(count_characters(sent), MAX_CHECK_OUTPUT_CHARACTERS) << key;
    EXPECT_TRUE(sent.ends_with(TRUNCATION_NOTE)) << key;
  }
}

TEST(PlaceholderSteps, ShowTheirMessageAndConcludeSkipped) {
  struct Case {
    std::function<std::unique_ptr<PlaceholderStep>(SleepFor)> make;
    const char* name;
    const char* running;
    int wait;
    const char* enable;
  };
  const Case cases[] = {
      {[](SleepFor s) { return std::make_unique<BreakingChangesCheck>(s); }, "Breaking Changes",
       "Running check for breaking changes...", 5,
       "Enable Breaking Changes in the Vellumark Cloud dashboard"},
      {[](SleepFor s) { return std::make_unique<CostOptimizationCheck>(s); }, "Cost Optimization",
       "Analyzing for cost improvements", 30,
       "Enable cost optimization in the Vellumark Cloud dashboard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    std::vector<std::int64_t> waits;
    std::size_t edits_before_wait = 0;
    // The injected sleep records each wait and how many requests had been made when it was called.
    auto step = c.make([&](std::chrono::seconds seconds) {
      waits.push_back(seconds.count());
      edits_before_wait = fixture.github.requests().size();
    });
    std::int64_t id = fixture.attach(*step);
    // They read nothing of the context: the comment writer it offers stays unused.
    std::vector<std::string> comments;
    step->run({.create_comment = [&](const std::string& text) { comments.push_back(text); }});
    EXPECT_TRUE(comments.empty());
    EXPECT_EQ(waits, std::vector<std::int64_t>{c.wait});
    // The wait comes after the "running" output and before the "enable" output.
    EXPECT_EQ(edits_before_wait, 3u); // creation, start, first output
    Json expected = Json::array(
        {Json::object({{"status", "in_progress"}}),
         Json::object({{"output", Json::object({{"title", c.name}, {"summary", c.running}})}}),
         Json::object({{"output", Json::object({{"title", c.name}, {"summary", c.enable}})}}),
         Json::object({{"status", "completed"}, {"conclusion", "skipped"}})});
    // The four edits, in order: start, running output, enable output, and a "skipped" conclusion.
    EXPECT_EQ(foundation::dumps(Json(fixture.edits(id))), foundation::dumps(expected));
    EXPECT_EQ(step->title, c.name);
    EXPECT_EQ(step->summary, c.enable);
    EXPECT_EQ(step->text, std::nullopt);
  }
}

TEST(PlaceholderSteps, StopAtAFailedStart) {
  Fixture fixture;
  int waits = 0;
  // The sleep only counts calls, so the test can prove it is never reached.
  BreakingChangesCheck step([&](std::chrono::seconds) { ++waits; });
  std::int64_t id = fixture.attach(step);
  fixture.github.fail_when([](const FakeGithub::Request& request) {
    return request.method == "PATCH" ? std::optional(FakeGithub::Reply{502, "{}", {}, {}})
                                     : std::nullopt;
  });
  // The start PATCH fails with 502 and run throws before waiting or showing any output.
  EXPECT_THROW(step.run({}), GithubApiError);
  EXPECT_EQ(waits, 0);
  // The failed PATCH does not appear among the check run's states.
  EXPECT_TRUE(fixture.edits(id).empty());
}

} // namespace
} // namespace vellumark::ci
