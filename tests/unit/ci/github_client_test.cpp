/*
 * Exercises GithubClient over loopback. A FakeHttpServer with one fixed reply checks the exact
 * request target, headers and body, the error messages and the timeout. FakeGithub serves the API
 * when comments are listed page by page and when the client asks for its own account. Each test
 * builds its own server and client.
 */
#include <gtest/gtest.h>

#include "ci/github_client.hpp"
#include "fake_github.hpp"
#include "foundation/http.hpp"
#include "foundation/secrets.hpp"

namespace vellumark::ci {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using testing::FakeGithub;

TEST(GithubClient, EncodesEveryAddressPieceAndSendsTheTokenOnlyInTheHeader) {
  FakeHttpServer server;
  server.set_reply({200, "[]", 0ms, {}});
  // The base ends in '/', yet the expected target below has no doubled slash.
  GithubClient client("s3cr3t-token", server.url("/api/v3/"));
  client.request("GET", {"repos", "a b/../c", "r?x=1#y", "issues"},
                 {{"q", "is:open&label=a b"}, {"page", "2"}});
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Each path piece is encoded whole, '/' included, so "a b/../c" stays one piece instead of
  // changing the path. Query values encode ':', '&', '=' and the space, so "&label=a b" stays
  // inside the value of q.
  EXPECT_EQ(requests[0].target,
            "/api/v3/repos/a%20b%2F..%2Fc/r%3Fx%3D1%23y/issues?q=is%3Aopen%26label%3Da%20b&page=2");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer s3cr3t-token");
  EXPECT_NE(requests[0].header("User-Agent"), "");
}

// A check run or comment carries dbt's output, which pull-request code controls.
TEST(GithubClient, BodiesHaveSecretsMasked) {
  FakeHttpServer server;
  // The registered value must appear as "***" in the serialized body that goes over the wire.
  foundation::add_secret_value("cloud-leak-0815");
  GithubClient client("s3cr3t-token", server.url());
  client.request("PATCH", {"check-runs", "1"}, {},
                 foundation::Json::object(
                     {{"output", foundation::Json::object(
                                     {{"summary", "Compilation Error: cloud-leak-0815"}})}}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"output":{"summary":"Compilation Error: ***"}})");
}

// The token goes in every request's header: a plain http base elsewhere than loopback is refused.
TEST(GithubClient, RefusesAPlainHttpBase) {
  // The ".invalid" top-level domain never resolves, so the refusal must come before any connection
  // is made. The error text must contain "refused".
  GithubClient client("s3cr3t-token", "http://github.example.invalid/api/v3");
  try {
    client.request("GET", {"user"});
    ADD_FAILURE() << "sent over plain http";
  } catch (const foundation::HttpError& error) {
    EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos) << error.what();
  }
}

TEST(GithubClient, ErrorsNameThePathAndGithubsMessageButNeverTheToken) {
  struct Case {
    const char* name;
    FakeHttpServer::Reply reply;
    const char* expected;
  };
  // The message reads "GitHub answered <status> to <method> <path>: " followed by GitHub's JSON
  // message, or "no message" when the body has none. The path carries no host, and the full-string
  // match shows the token is absent.
  const Case cases[] = {
      {"json message",
       {404, R"({"message": "Not Found"})", 0ms, {}},
       "GitHub answered 404 to GET /repos/o/r: Not Found"},
      {"html page",
       {502, "<html>bad gateway</html>", 0ms, {}},
       "GitHub answered 502 to GET /repos/o/r: no message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.set_reply(c.reply);
    GithubClient client("s3cr3t-token", server.url());
    try {
      client.request("GET", {"repos", "o", "r"});
      ADD_FAILURE() << "no error";
    } catch (const GithubApiError& error) {
      EXPECT_EQ(error.status(), c.reply.status);
      EXPECT_STREQ(error.what(), c.expected);
    }
  }
}

TEST(GithubClient, GivesUpOnAServerThatAnswersTooLate) {
  FakeHttpServer server;
  // The server's delay is far beyond the client's timeout, so that a loaded machine cannot blur
  // the two.
  server.set_reply({200, "{}", 120s, {}});
  // Two limits of 300 ms against a delay of 120 s. The 60 s bound on elapsed time only proves that
  // the client did not wait out the delay.
  GithubClient client("s3cr3t-token", server.url(), GithubClientOptions{300ms, 300ms});
  auto start = std::chrono::steady_clock::now();
  try {
    client.request("GET", {"user"});
    ADD_FAILURE() << "no error";
  } catch (const foundation::HttpError& error) {
    EXPECT_EQ(std::string(error.what()).find("s3cr3t"), std::string::npos);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

TEST(GithubClient, ListsEveryCommentPageByPage) {
  FakeGithub github("/api/v3");
  // Even indices are alice and odd ones bob, so comments[1] is bob. The three recorded requests
  // are all comment pages, since the client sends nothing else here.
  for (int i = 0; i < 230; ++i) {
    github.add_comment("comment " + std::to_string(i), i % 2 == 0 ? "alice" : "bob");
  }
  Repository repo(GithubClient("t", github.base_url()), "acme-data/dbt.models");
  std::vector<IssueComment> comments = repo.get_issue(7).get_comments();
  ASSERT_EQ(comments.size(), 230u);
  EXPECT_EQ(comments[0].body, "comment 0");
  EXPECT_EQ(comments[229].body, "comment 229");
  EXPECT_EQ(comments[1].user_login, "bob");
  EXPECT_EQ(github.requests().size(), 3u);
}

TEST(GithubClient, KnowsItsAccountAlsoWithTheActionsToken) {
  struct Case {
    int user_status;
    std::optional<std::string> login;
  };
  const Case cases[] = {{200, "vellumark-bot"}, {403, std::nullopt}, {401, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user_status);
    FakeGithub github;
    github.user_status = c.user_status;
    GithubClient client("t", github.base_url());
    // Status 200 gives the login; 403, as the Actions token gets, gives nullopt. Status 401 is
    // thrown as GithubApiError rather than taken for an unknown account.
    if (c.user_status != 401) {
      EXPECT_EQ(client.authenticated_login(), c.login);
    } else {
      EXPECT_THROW(client.authenticated_login(), GithubApiError);
    }
  }
}

} // namespace
} // namespace vellumark::ci
