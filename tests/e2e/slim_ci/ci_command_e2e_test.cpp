// `ci` end to end: real dbt 1.7 on the example project, a fake GitHub, a fake cloud service
// and a fake log intake on loopback. Each run waits out the two placeholder steps (35 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ci/github_bot.hpp"
#include "ci_pair.hpp"
#include "cli_support.hpp"
#include "cloud/zip_archive.hpp"
#include "fake_github.hpp"
#include "foundation/json.hpp"
#include "http_test_server.hpp"

namespace vellumark::e2e {
namespace {

using namespace std::chrono_literals;
using foundation::Json;
using test::FakeHttpServer;

// Both tokens are passed to every run and checked never to appear in its output or in any request
// a fake receives.
constexpr const char* GITHUB_TOKEN = "ghs-secret-77";
constexpr const char* CLOUD_TOKEN = "cloud-secret-51";
// The prefix of the bot's comments; tests use it to check them and to build a lookalike from
// another user.
const std::string HEADER(ci::GithubCIBot::HEADER);

// `expected` appear as whole lines of `out`, in this order.
void expect_lines_in_order(const std::string& out, const std::vector<std::string>& expected) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // Each search starts at the previous match, so order counts: {"a", "c"} passes on the lines a,
  // b, c, while {"c", "a"} fails, since the search for "a" starts at "c".
  auto at = lines.begin();
  for (const auto& line : expected) {
    at = std::find(at, lines.end(), line);
    // ASSERT_* here returns only from this helper; the failure is still recorded on the test.
    ASSERT_NE(at, lines.end()) << "missing or out of order: " << line << "\nin:\n" << out;
  }
}

class Ci : public ::testing::Test {
protected:
  void SetUp() override {
    work = dir.path() / "work";
    fs::create_directories(work);
    event_file = dir.path() / "event.json";
    // Each test starts from a pull-request event that points at the fake GitHub. The cloud answers
    // 200 with "{}" unless a test installs a handler.
    set_event(ci::testing::pull_request_event(github.base_url()));
    cloud.set_reply({200, "{}", 0ms, {}});
  }

  void set_event(const Json& event) {
    foundation::write_file_atomically(event_file, foundation::to_compact_json(event));
  }

  // The environment of a `ci` run with the pull-request project given in VELLUMARK_VARS, as a
  // workflow passes it.
  std::map<std::string, std::optional<std::string>> ci_env(const CiPair& pair,
                                                           std::optional<fs::path> artifacts_path,
                                                           const std::string& vars_extra) {
    auto env = dbt_env(setup, pair.pr);
    // vars_extra is spliced in before the closing brace, so it has to start with a comma; the "no
    // dbt version" case adds a second "DBT_VERSION" key this way.
    env["VELLUMARK_VARS"] = R"({"DBT_VERSION": "1.7", "DIALECT": "duckdb", "DBT_ROOT_PATH": ")" +
                            pair.pr.string() + "\"" + vars_extra + "}";
    env["DBT_VERSION"] = std::nullopt;
    env["DIALECT"] = std::nullopt;
    // With no artifacts path, the run has to fetch the baseline from the cloud service, as in
    // AFailingTestAgainstADownloadedBaseline.
    env["ARTIFACTS_PATH"] =
        artifacts_path ? std::optional<std::string>(artifacts_path->string()) : std::nullopt;
    env["GITHUB_API_URL"] = github.base_url();
    env["GITHUB_EVENT_PATH"] = event_file.string();
    env["VELLUMARK_CLOUD_API_URL"] = cloud.url();
    env["VELLUMARK_LOGTAIL_TOKEN"] = "intake-token";
    env["VELLUMARK_LOGTAIL_URL"] = intake.url();
    return env;
  }

  RunResult ci(const CiPair& pair, std::optional<fs::path> artifacts_path,
               const std::string& vars_extra = "") {
    RunResult r = run_vellumark(
        {"ci", "--org-id", "org-1", "--github-token", GITHUB_TOKEN, "--token", CLOUD_TOKEN},
        ci_env(pair, artifacts_path, vars_extra), work);
    // Tokens given as options must reach neither stdout nor stderr of any run.
    for (const char* secret : {GITHUB_TOKEN, CLOUD_TOKEN}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
    }
    return r;
  }

  // Each check run's name and its last status or conclusion.
  std::map<std::string, std::string> conclusions() const {
    std::map<std::string, std::string> out;
    for (const auto& [id, states] : github.check_runs()) {
      // The name comes from a run's first state. A run that never got a conclusion stays "queued";
      // otherwise the last conclusion wins, so queued, then success, reads "success".
      std::string name(states.front().at("name").as_string());
      out[name] = "queued";
      for (const Json& state : states) {
        if (state.contains("conclusion"))
          out[name] = state.at("conclusion").str();
      }
    }
    return out;
  }

  // The last output the Slim CI check run was given.
  Json slim_ci_output() const {
    Json output;
    for (const auto& [id, states] : github.check_runs()) {
      if (states.front().at("name").as_string() != "Slim CI")
        continue;
      for (const Json& state : states) {
        // Later outputs overwrite earlier ones; with no output at all, the returned Json is empty.
        if (state.contains("output"))
          output = state.at("output");
      }
    }
    return output;
  }

  std::vector<std::string> bot_comments() const {
    std::vector<std::string> out;
    for (const auto& comment : github.comments()) {
      // Only comments posted under the fake's own login count, which leaves out the lookalike
      // added by another user.
      if (comment.login == github.login)
        out.push_back(comment.body);
    }
    return out;
  }

  DbtSetup setup{"1.7", "VELLUMARK_DBT17_BIN"};
  TempDir dir;
  fs::path work;
  fs::path event_file;
  ci::testing::FakeGithub github;
  FakeHttpServer cloud;
  FakeHttpServer intake;
};

TEST_F(Ci, APassingPullRequestAgainstALocalBaseline) {
  CiPair pair = make_pair(dir.path(), setup);
  // The change to customers gives the pull request a modified model to build.
  append_to(pair.pr / "models" / "marts" / "customers.sql", "\n-- a comment of the pull request\n");
  // Someone else's comment that merely starts like the bot's must stay as it is.
  github.add_comment(HEADER + "not the bot", "mallory");

  // A local baseline: main's target folder given as ARTIFACTS_PATH.
  RunResult r = ci(pair, pair.main / "target");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_lines_in_order(r.out, {"setting up dbt...", "Hydrating dev environment...",
                                "Running CI Checks...", "CI Checks Done"});
  // Only Slim CI runs; the other two checks are concluded as skipped.
  EXPECT_EQ(conclusions(), (std::map<std::string, std::string>{{"Slim CI", "success"},
                                                               {"Breaking Changes", "skipped"},
                                                               {"Cost Optimization", "skipped"}}));
  EXPECT_EQ(slim_ci_output().at("title").str(), "Slim CI");
  auto comments = bot_comments();
  ASSERT_EQ(comments.size(), 1u);
  // rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_EQ(comments[0].rfind(HEADER + "Slim CI Results:\n", 0), 0u) << comments[0];
  EXPECT_NE(comments[0].find("customers"), std::string::npos) << comments[0];
  // The other user's comment, which looks like the bot's, is left untouched.
  EXPECT_EQ(github.comments()[0].body, HEADER + "not the bot");
}

TEST_F(Ci, AFailingTestAgainstADownloadedBaseline) {
  CiPair pair = make_pair(dir.path(), setup);
  // The new test selects every customer, so it returns rows and fails.
  append_to(pair.pr / "tests" / "assert_no_customers.sql",
            "select * from {{ ref('customers') }}\n");
  fs::path archive = dir.path() / "main-artifacts.zip";
  cloud::pack_directory(pair.main / "target", archive);
  const std::string zip = foundation::read_file(archive);
  // Main's target is zipped and served for every request except the one that creates the workflow
  // run.
  cloud.set_handler([zip](const FakeHttpServer::Request& request) {
    if (request.target == "/workflow/run") {
      return FakeHttpServer::Reply{503, "{}", 0ms, {}}; // refused: logged, and the run goes on
    }
    return FakeHttpServer::Reply{200, zip, 0ms, {}};
  });

  RunResult r = ci(pair, std::nullopt);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_lines_in_order(r.out, {"Failed to create CI workflow run", "setting up dbt...",
                                "Running CI Checks...", "CI Checks Done"});
  // The downloaded baseline is unpacked under the working folder.
  EXPECT_TRUE(fs::exists(work / "artifacts" / "root" / "target" / "manifest.json"));
  EXPECT_EQ(conclusions()["Slim CI"], "failure");
  auto comments = bot_comments();
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_NE(comments[0].find("assert_no_customers"), std::string::npos) << comments[0];
}

TEST_F(Ci, APullRequestThatChangesNothingIsConcluded) {
  CiPair pair = make_pair(dir.path(), setup);
  RunResult r = ci(pair, pair.main / "target");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(conclusions()["Slim CI"], "success");
  auto comments = bot_comments();
  ASSERT_EQ(comments.size(), 1u);
  // With no modified model, the run still concludes success and comments that there is nothing to
  // build.
  EXPECT_NE(comments[0].find("Nothing to build"), std::string::npos) << comments[0];
}

// dbt stops before it writes run results: the check fails with dbt's output, no comment.
TEST_F(Ci, ABuildWithoutRunResultsFailsTheCheckWithDbtsOutput) {
  CiPair pair = make_pair(dir.path(), setup);
  // Broken Jinja stops dbt at parsing, before it writes run results.
  append_to(pair.pr / "models" / "marts" / "customers.sql", "\n{{ ref( }}\n");
  RunResult r = ci(pair, pair.main / "target");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(conclusions()["Slim CI"], "failure");
  Json output = slim_ci_output();
  EXPECT_EQ(output.at("title").str(), "Slim CI failed");
  std::string summary = output.at("summary").str();
  // The summary starts with a code fence around dbt's output.
  EXPECT_EQ(summary.rfind("```", 0), 0u) << summary;
  EXPECT_NE(summary.find("customers"), std::string::npos) << summary;
  EXPECT_TRUE(bot_comments().empty());
}

// A pull request's model raises every token it can reach through env_var(): the tokens came as
// variables, as an option, and under a name of the workflow's choosing. None reaches dbt, so none
// reaches GitHub or the log intake; the cloud service sees only its own token.
TEST_F(Ci, APullRequestCannotLeakTheTokens) {
  CiPair pair = make_pair(dir.path(), setup);
  const std::string intake_token = "intake-secret-93";
  // If any token reached dbt, the model's compile error would carry it after "leak:"; '-' stands
  // in for a variable that is not set.
  append_to(pair.pr / "models" / "marts" / "customers.sql",
            "\n{% if execute %}{{ exceptions.raise_compiler_error('leak:'"
            " ~ env_var('GITHUB_TOKEN', '-') ~ env_var('VELLUMARK_TOKEN', '-')"
            " ~ env_var('VELLUMARK_LOGTAIL_TOKEN', '-') ~ env_var('DEPLOY_KEY', '-')) }}"
            "{% endif %}\n");
  auto env = ci_env(pair, pair.main / "target", "");
  env["GITHUB_TOKEN"] = GITHUB_TOKEN;
  env["VELLUMARK_TOKEN"] = CLOUD_TOKEN;
  env["VELLUMARK_LOGTAIL_TOKEN"] = intake_token;
  // The cloud token is also given under a name of the workflow's choosing.
  env["DEPLOY_KEY"] = CLOUD_TOKEN;
  // No --github-token here: the GitHub token arrives only through the environment.
  RunResult r = run_vellumark({"ci", "--org-id", "org-1", "--token", CLOUD_TOKEN}, env, work);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(conclusions()["Slim CI"], "failure");

  const std::string secrets[] = {GITHUB_TOKEN, CLOUD_TOKEN, intake_token};
  bool leak_reported = false;
  auto expect_clean = [&](const std::vector<FakeHttpServer::Request>& requests,
                          const std::string& allowed) {
    for (const auto& request : requests) {
      const std::string text = request.target + "\n" + request.body;
      // Records whether any request carried the model's error, so a clean result cannot come from
      // the error never being sent.
      leak_reported = leak_reported || text.find("leak:") != std::string::npos;
      for (const auto& secret : secrets) {
        // `allowed` is the one token a destination may see; "" allows none.
        if (secret != allowed) {
          EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
        }
      }
    }
  };
  expect_clean(github.requests(), "");
  expect_clean(intake.requests(), "");
  expect_clean(cloud.requests(), CLOUD_TOKEN);
  EXPECT_TRUE(leak_reported) << "the model's error never reached GitHub or the intake";
}

// Runs that end before dbt: settings, and events that must not start a build.
TEST_F(Ci, EndsEarlyWithoutRunningAnything) {
  // Neither folder exists, so a case that went on to dbt could not succeed.
  CiPair pair{dir.path() / "absent-main", dir.path() / "absent-pr"};
  struct Case {
    std::string name;
    std::string vars_extra;
    Json event;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {"no dbt version",
       R"(, "DBT_VERSION": "")",
       ci::testing::pull_request_event(""),
       1,
       {"DBT_VERSION environment variable not set",
        "CI Failed: DBT_VERSION environment variable not set"}},
      {"comment by a stranger",
       "",
       foundation::parse_json(R"({"action": "created", "comment": {"body": "go",
          "author_association": "NONE"}, "issue": {"pull_request": {"url": "URL"}}})"),
       0,
       {"CI Checks Skipped: this event does not start a build"}},
      {"pull request closed",
       "",
       foundation::parse_json(R"({"action": "closed", "pull_request": {"number": 7}})"),
       0,
       {"CI Checks Skipped: this event does not start a build"}},
      {"push",
       "",
       foundation::parse_json(R"({"ref": "refs/heads/main", "commits": []})"),
       1,
       {"CI Failed: Unable to determine pull request url"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_event(c.event);
    RunResult r = ci(pair, std::nullopt, c.vars_extra);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    expect_lines_in_order(r.out, c.lines);
    EXPECT_EQ(r.out.find("setting up dbt..."), std::string::npos);
    // The fake's requests pile up across cases, so every case in turn has to leave GitHub
    // untouched.
    EXPECT_TRUE(github.requests().empty());
  }
}

} // namespace
} // namespace vellumark::e2e
