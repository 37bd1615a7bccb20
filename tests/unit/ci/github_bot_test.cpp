/*
 * Drives GithubCIBot against FakeGithub and checks what it leaves behind: check runs and their
 * recorded states, issue comments, and the targets and headers of the requests. Steps come from
 * StepFactory callables; ScriptedStep runs a test's lambda as a step, and no_wait_breaking_changes
 * builds the real BreakingChangesCheck. check_run_states folds each check run's recorded bodies
 * into one "name: status/conclusion" line, and tests compare these lines in creation order. Each
 * test builds its own fake and bot through make_bot, which points both the event's pull-request
 * link and the API base at the fake.
 */
#include <gtest/gtest.h>

#include "ci/github_bot.hpp"
#include "ci/github_text.hpp"
#include "ci/placeholder_steps.hpp"
#include "fake_github.hpp"

namespace vellumark::ci {
namespace {

using foundation::Json;
using testing::FakeGithub;

// Held as a std::string so it can be joined with `+` in expected bodies.
const std::string HEADER(GithubCIBot::HEADER);

// A step that runs the given body on the context it receives.
class ScriptedStep : public BaseCIStep {
public:
  using Body = std::function<void(ScriptedStep&, const StepContext&)>;
  ScriptedStep(std::string name, Body body)
      : BaseCIStep("scripted", std::move(name)), body_(std::move(body)) {}
  // The body also gets the step itself, so it can call on_start or on_success or read the step's
  // id.
  void run(const StepContext& context) override { body_(*this, context); }

private:
  Body body_;
};

StepFactory scripted(std::string name, ScriptedStep::Body body) {
  // Captures name and body by value, so the factory outlives its arguments and each call makes a
  // fresh step.
  return [=] { return std::make_unique<ScriptedStep>(name, body); };
}

StepFactory no_wait_breaking_changes() {
  // The callable it gets for a span of seconds returns at once and does nothing.
  return [] { return std::make_unique<BreakingChangesCheck>([](std::chrono::seconds) {}); };
}

GithubCIBot make_bot(FakeGithub& github, CIConfig config = {}) {
  // "t0k3n" is the value the first test expects after "Bearer" in every Authorization header.
  return GithubCIBot("t0k3n", std::move(config),
                     GithubEvent::from_obj(testing::pull_request_event(github.base_url())),
                     github.base_url());
}

// The last state of each check run, in creation order: "name: status/conclusion".
std::vector<std::string> check_run_states(const FakeGithub& github) {
  std::vector<std::string> states;
  for (const auto& [id, history] : github.check_runs()) {
    // Starts from "queued" with no conclusion, because a body need not carry either field. A later
    // body that has a field overrides it; one that lacks the field keeps the previous value. For
    // example, {name: "Slim CI"}, then {status: "in_progress"}, then {status: "completed",
    // conclusion: "success"} gives "Slim CI: completed/success".
    std::string status = "queued", conclusion;
    for (const Json& state : history) {
      status = state.get("status", status).str();
      conclusion = state.get("conclusion", conclusion).str();
    }
    // The name is read from the creation body only, since edits need not repeat it.
    states.push_back(history.front().at("name").str() + ": " + status +
                     (conclusion.empty() ? "" : "/" + conclusion));
  }
  return states;
}

TEST(GithubCIBot, QueuesEveryCheckRunThenRunsStepsOnTheCallersContextWithTheEventsPrId) {
  // Runs once against a fake at the host's root and once below "/api/v3", the GitHub Enterprise
  // layout.
  for (const char* prefix : {"", "/api/v3"}) {
    SCOPED_TRACE(prefix);
    FakeGithub github(prefix);
    std::vector<std::string> states_at_first_run;
    std::optional<StepContext> received;
    CIConfig config{{scripted("Slim CI",
                              [&](ScriptedStep& step, const StepContext& context) {
                                // Taken when the first step starts, so it shows that every check
                                // run was already created and still queued before any step ran.
                                states_at_first_run = check_run_states(github);
                                received = context;
                                step.on_start();
                                context.create_comment("Slim CI Results:\nall good");
                                step.on_success();
                              }),
                     no_wait_breaking_changes()}};
    GithubCIBot bot = make_bot(github, std::move(config));
    StepContext context;
    context.retry = true;
    context.pr_id = "caller's own id";
    // Routes the step's comment through the bot, so the text reaches the fake with the header in
    // front.
    context.create_comment = [&](const std::string& contents) {
      bot.create_or_update_comment(contents);
    };
    bot.run_steps(context);

    EXPECT_EQ(states_at_first_run,
              (std::vector<std::string>{"Slim CI: queued", "Breaking Changes: queued"}));
    for (const auto& [id, history] : github.check_runs()) {
      // Each check run is created on the head commit that the fake's pull request returns.
      EXPECT_EQ(history.front().at("head_sha").str(), "abc123");
    }
    ASSERT_TRUE(received);
    // The step receives the id derived from the event (owner, repository and number joined by
    // underscores), while the caller's context keeps its own. So the step gets a changed copy, not
    // the caller's object.
    EXPECT_EQ(received->pr_id, "acme-data_dbt.models_7"); // as GitHub spells it
    EXPECT_EQ(context.pr_id, "caller's own id");
    EXPECT_EQ(received->retry, true);
    // The caller set no transition, and none is added on the way to the step.
    EXPECT_EQ(received->transition, nullptr);
    // Slim CI's conclusion comes from the step's own on_success; both runs end completed.
    EXPECT_EQ(check_run_states(github),
              (std::vector<std::string>{"Slim CI: completed/success",
                                        "Breaking Changes: completed/skipped"}));
    ASSERT_EQ(github.comments().size(), 1u);
    EXPECT_EQ(github.comments()[0].body, HEADER + "Slim CI Results:\nall good");
    for (const auto& request : github.requests()) {
      // Every request stays below the prefix and carries the bot's token as a Bearer header.
      EXPECT_EQ(request.target.rfind(prefix, 0), 0u) << request.target;
      EXPECT_EQ(request.header("Authorization"), "Bearer t0k3n");
    }
  }
}

TEST(GithubCIBot, ConcludesTheCheckRunsLeftQueuedWhenARunStops) {
  struct Case {
    const char* name;
    std::vector<StepFactory> steps;
    std::function<std::optional<FakeGithub::Reply>(const FakeGithub::Request&)> fail;
    std::vector<std::string> states;
  };
  // This step starts and then throws, and its run stays in_progress as the step set it. Only the
  // runs still queued are concluded as cancelled.
  auto failing = scripted("First", [](ScriptedStep& step, const StepContext&) {
    step.on_start();
    throw foundation::VellumarkError("dbt could not start");
  });
  // run_steps({}) passes a context with no transition. The expected "completed/cancelled" for this
  // step shows its run never reached in_progress, so the failing need_transition call ends the run
  // before on_start.
  auto needs_transition = scripted("First", [](ScriptedStep& step, const StepContext& context) {
    context.need_transition(step.id);
    step.on_start();
  });
  // Same pattern without a comment writer. The Breaking Changes step before it has already
  // finished as skipped, so only the runs from this step on are cancelled.
  auto needs_comment_writer = scripted("First", [](ScriptedStep& step, const StepContext& context) {
    context.need_create_comment(step.id);
    step.on_start();
  });
  // Counts check-run creations across calls of the fail rule. Only the last case installs that
  // rule, so the count starts at zero there.
  int creations = 0;
  const Case cases[] = {
      {"a step fails",
       {failing, no_wait_breaking_changes(), no_wait_breaking_changes()},
       nullptr,
       {"First: in_progress", "Breaking Changes: completed/cancelled",
        "Breaking Changes: completed/cancelled"}},
      {"a step lacks the transition",
       {needs_transition, no_wait_breaking_changes()},
       nullptr,
       {"First: completed/cancelled", "Breaking Changes: completed/cancelled"}},
      {"a step lacks the comment writer",
       {no_wait_breaking_changes(), needs_comment_writer, no_wait_breaking_changes()},
       nullptr,
       {"Breaking Changes: completed/skipped", "First: completed/cancelled",
        "Breaking Changes: completed/cancelled"}},
      {"the second check run cannot be created",
       {no_wait_breaking_changes(), no_wait_breaking_changes()},
       [&](const FakeGithub::Request& request) -> std::optional<FakeGithub::Reply> {
         // The second creation answers 500, so only one run exists, and it is expected to end
         // cancelled.
         if (request.method == "POST" && request.target.ends_with("/check-runs") &&
             ++creations == 2) {
           return FakeGithub::Reply{500, R"({"message": "boom"})", {}, {}};
         }
         return std::nullopt;
       },
       {"Breaking Changes: completed/cancelled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGithub github;
    github.fail_when(c.fail);
    GithubCIBot bot = make_bot(github, CIConfig{c.steps});
    // Every case, including the GitHub 500 of the last one, surfaces as VellumarkError from
    // run_steps.
    EXPECT_THROW(bot.run_steps({}), foundation::VellumarkError);
    EXPECT_EQ(check_run_states(github), c.states);
  }
}

TEST(GithubCIBot, RewritesOnlyItsOwnComment) {
  const std::string contents = "Slim CI Results:\nok";
  struct Case {
    const char* name;
    std::vector<FakeGithub::Comment> existing; // ids are assigned by the fake
    int user_status;
    std::string own_login; // when GET /user is refused, the account the token writes as
    bool refuse_edits;
    std::vector<std::string> bodies;
  };
  // A header comment with a body the bot is not writing now, so a comment that still holds this
  // text was left alone.
  const std::string old = HEADER + "old";
  // Since the fake refuses edits to comments another account wrote, the rewritten body shows which
  // comment the bot took. With a readable login, it takes the first of its own header comments.
  // With GET /user refused, it rewrites a header comment of the token's [bot] account, never a
  // person's and never another bot's.
  const Case cases[] = {
      {"no comment yet", {}, 200, "", false, {HEADER + contents}},
      {"another user's comment with the header stays",
       {{0, old, "mallory"}},
       200,
       "",
       false,
       {old, HEADER + contents}},
      {"the first own comment is rewritten",
       {{0, "hello", "vellumark-bot"}, {0, old, "vellumark-bot"}, {0, old, "vellumark-bot"}},
       200,
       "",
       false,
       {"hello", HEADER + contents, old}},
      {"a header with one line feed is not the header",
       {{0, "# Vellumark CI 💿\nold", "vellumark-bot"}},
       200,
       "",
       false,
       {"# Vellumark CI 💿\nold", HEADER + contents}},
      {"an edit GitHub refuses leads to a new comment",
       {{0, old, "vellumark-bot"}},
       200,
       "",
       true,
       {old, HEADER + contents}},
      {"the Actions token finds the Actions account's comment",
       {{0, old, "mallory"}, {0, old, "github-actions[bot]"}},
       403,
       "github-actions[bot]",
       false,
       {old, HEADER + contents}},
      {"an App token finds its App's comment",
       {{0, old, "mallory"}, {0, old, "vellumark-app[bot]"}},
       403,
       "vellumark-app[bot]",
       false,
       {old, HEADER + contents}},
      {"another bot's comment that GitHub will not let the App edit is passed over",
       {{0, old, "github-actions[bot]"}, {0, old, "vellumark-app[bot]"}},
       403,
       "vellumark-app[bot]",
       false,
       {old, HEADER + contents}},
      {"a person's comment is never taken for the bot's",
       {{0, old, "mallory"}},
       403,
       "vellumark-app[bot]",
       false,
       {old, HEADER + contents}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGithub github;
    github.user_status = c.user_status;
    // With GET /user refused, the bot cannot learn its account, so the fake's `login` becomes the
    // account the token would write as. That account then authors new comments and is the only one
    // allowed to edit.
    if (c.user_status != 200) {
      github.login = c.own_login;
    }
    for (const auto& comment : c.existing) {
      github.add_comment(comment.body, comment.login);
    }
    // Every edit answers 403, so the old comment must stay and the contents must arrive as a new
    // comment.
    if (c.refuse_edits) {
      github.fail_when([](const FakeGithub::Request& request) -> std::optional<FakeGithub::Reply> {
        if (request.method == "PATCH") {
          return FakeGithub::Reply{403, R"({"message": "Forbidden"})", {}, {}};
        }
        return std::nullopt;
      });
    }
    GithubCIBot bot = make_bot(github);
    bot.create_or_update_comment(contents);
    std::vector<std::string> bodies;
    for (const auto& comment : github.comments()) {
      bodies.push_back(comment.body);
    }
    EXPECT_EQ(bodies, c.bodies);
  }
}

TEST(GithubCIBot, KeepsTheWholeCommentWithinGithubsLimit) {
  struct Case {
    std::size_t characters;
    bool cut;
  };
  // The characters left for contents once the header is counted; both sides are measured in
  // characters, not bytes.
  const std::size_t room = MAX_COMMENT_CHARACTERS - count_characters(HEADER);
  for (const Case& c :
       {Case{0, false}, Case{room, false}, Case{room + 1, true}, Case{3 * room, true}}) {
    SCOPED_TRACE(c.characters);
    FakeGithub github;
    GithubCIBot bot = make_bot(github);
    std::string contents;
    for (std::size_t i = 0; i < c.characters; ++i) {
      // "ü" takes two bytes in UTF-8 and "|" takes one, so byte length and character count differ.
      // A limit applied to bytes would not match the expected counts.
      contents += i % 2 == 0 ? "ü" : "|";
    }
    bot.create_or_update_comment(contents);
    std::string body = github.comments().at(0).body;
    EXPECT_TRUE(body.starts_with(HEADER));
    EXPECT_EQ(body.ends_with(TRUNCATION_NOTE), c.cut);
    // With exactly `room` characters the body fills the limit without a cut. One more character,
    // or three times as many, is cut to exactly MAX_COMMENT_CHARACTERS and ends with
    // TRUNCATION_NOTE. With 0 characters the body is the header alone.
    EXPECT_EQ(count_characters(body),
              std::min(MAX_COMMENT_CHARACTERS, count_characters(HEADER) + c.characters));
  }
}

TEST(GithubCIBot, UsesTheClientItIsGiven) {
  FakeGithub github;
  // The bot's own token and base URL are not the fake's, so a request reaching the fake with
  // "client-token" shows that the given client made it.
  GithubCIBot bot("ignored-token", CIConfig{},
                  GithubEvent::from_obj(testing::pull_request_event(github.base_url())),
                  "http://127.0.0.1:1", GithubClient("client-token", github.base_url()));
  bot.run_steps({});
  EXPECT_EQ(bot.pull_request().head_sha, "abc123");
  auto requests = github.requests();
  // With no steps, the bot only fetches the pull request to learn its head commit.
  ASSERT_EQ(requests.size(), 1u); // the pull request; no check run without steps
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer client-token");
}

} // namespace
} // namespace vellumark::ci
