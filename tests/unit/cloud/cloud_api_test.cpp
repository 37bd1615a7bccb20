/*
 * Tests VellumarkCloudAPI and the workflow helpers against a fake HTTP server reached through
 * CLOUD_API_URL_VARIABLE with an "/api" prefix. It checks that every value placed in an address is
 * percent-encoded and that the base address is read once, at construction. Workflow runs must post
 * a fixed JSON body and report only answer_ok of the reply, and uploads must send their form
 * fields in order before the archive. Failures of any kind must keep the token, plain or encoded,
 * out of error texts, and answer_ok must count only statuses 400 to 599 as failures.
 */
#include "cloud/api.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cloud/workflows.hpp"
#include "foundation/json.hpp"
#include "http_test_server.hpp"

namespace vellumark::cloud {
namespace {

using test::FakeHttpServer;
using namespace std::chrono_literals;

// The token holds '/', '+', '=' and '&', each of which would change an address's meaning if left
// unencoded.
constexpr const char* TOKEN = "s3cret/t+k=n&x";
// The percent-encoded form of TOKEN, checked both in addresses and for absence from error texts.
constexpr const char* TOKEN_ENCODED = "s3cret%2Ft%2Bk%3Dn%26x";

class CloudApiTest : public ::testing::Test {
protected:
  // Every request target therefore starts with /api.
  void SetUp() override { ::setenv(CLOUD_API_URL_VARIABLE, server.url("/api").c_str(), 1); }
  void TearDown() override { ::unsetenv(CLOUD_API_URL_VARIABLE); }
  // The org id's space shows up as %20 in the latest-artifacts address.
  VellumarkCloudAPI client() { return VellumarkCloudAPI("org 7", TOKEN); }

  FakeHttpServer server;
};

// Each case builds a fresh client and checks only the last request the server saw.
TEST_F(CloudApiTest, DownloadsEncodeEveryValueTheyPutIntoTheAddress) {
  struct Case {
    std::string name;
    std::function<foundation::HttpResponse(VellumarkCloudAPI&)> call;
    std::string target;
  } cases[] = {
      {"by id", [](VellumarkCloudAPI& c) { return c.get_artifacts("42"); },
       std::string("/api/ci/job/artifacts/42?token=") + TOKEN_ENCODED},
      // An id must stay one path segment and cannot add query members.
      {"hostile id", [](VellumarkCloudAPI& c) { return c.get_artifacts("../x?org_id=1"); },
       std::string("/api/ci/job/artifacts/..%2Fx%3Forg_id%3D1?token=") + TOKEN_ENCODED},
      {"latest", [](VellumarkCloudAPI& c) { return c.get_latest_artifacts(); },
       std::string("/api/ci/job/artifacts/latest?token=") + TOKEN_ENCODED + "&org_id=org%207"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto api = client();
    c.call(api);
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().target, c.target);
  }
}

// After construction the variable is changed to another address, which must not affect the
// client's addresses.
TEST_F(CloudApiTest, AddressesFollowTheBaseAsGivenAtConstruction) {
  struct Case {
    std::optional<std::string> base;
    std::string artifacts;
    std::string workflow;
  } cases[] = {
      {std::nullopt, std::string(DEFAULT_CLOUD_API_URL) + "/ci/job/artifacts",
       std::string(DEFAULT_CLOUD_API_URL) + "/workflow/run"},
      {"https://cloud.test/v1/", "https://cloud.test/v1//ci/job/artifacts",
       "https://cloud.test/v1//workflow/run"},
      {"", "/ci/job/artifacts", "/workflow/run"},
  };
  // The base is joined by plain concatenation: a trailing slash yields "//", and an empty base
  // leaves bare paths.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base.value_or("<unset>"));
    if (c.base) {
      ::setenv(CLOUD_API_URL_VARIABLE, c.base->c_str(), 1);
    } else {
      ::unsetenv(CLOUD_API_URL_VARIABLE);
    }
    VellumarkCloudAPI api("o", "t");
    ::setenv(CLOUD_API_URL_VARIABLE, "https://changed.test", 1);
    EXPECT_EQ(api.artifacts_url, c.artifacts);
    EXPECT_EQ(api.workflow_run_url, c.workflow);
  }
}

// Both job kinds are tried with each status; 200 and 201 count as accepted, 404 and 500 do not.
TEST_F(CloudApiTest, WorkflowRunsPostTheirJobKeyAndReduceTheAnswerToItsOkFlag) {
  struct Case {
    int status;
    bool accepted;
  } statuses[] = {{200, true}, {201, true}, {404, false}, {500, false}};
  for (const auto& s : statuses) {
    for (bool ci : {true, false}) {
      SCOPED_TRACE(std::to_string(s.status) + (ci ? " ci" : " refresh"));
      server.set_reply({s.status, "{}", 0ms, {}});
      std::size_t before = server.requests().size();
      bool accepted = ci ? create_ci_workflow_run("org", TOKEN)
                         : create_refresh_artifacts_workflow_run("org", TOKEN);
      EXPECT_EQ(accepted, s.accepted);
      auto requests = server.requests();
      // Exactly one POST per call.
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back().method, "POST");
      EXPECT_EQ(requests.back().target, "/api/workflow/run");
      EXPECT_EQ(requests.back().header("Content-Type"), "application/json");
      std::string job = ci ? "CI_JOB" : "REFRESH_ARTIFACTS";
      // The body's exact text fixes key order (org_id, token, job_key) and the ", " and ": "
      // separators.
      EXPECT_EQ(requests.back().body, std::string(R"({"org_id": "org", "token": ")") + TOKEN +
                                          R"(", "job_key": ")" + job + "\"}");
    }
  }
}

TEST_F(CloudApiTest, UploadSendsTheFieldsInOrderThenTheArchive) {
  auto path =
      std::filesystem::temp_directory_path() / ("cloud-upload-" + std::to_string(::getpid()));
  // The explicit length of 14 keeps the embedded NUL and the bytes after it, which a plain C
  // string would cut off.
  std::ofstream(path, std::ios::binary) << std::string("PK\x03\x04zip\0bytes", 14);
  auto api = client();
  auto answer = api.upload_artifacts("refs/heads/main", path);
  std::filesystem::remove(path);
  EXPECT_EQ(answer.status, 200);
  const std::string body = server.requests().at(0).body;
  std::size_t previous = 0;
  for (const std::string& part :
       {std::string("name=\"org_id\"\r\n\r\norg 7\r\n"),
        std::string("name=\"ref\"\r\n\r\nrefs/heads/main\r\n"),
        std::string("name=\"token\"\r\n\r\n") + TOKEN + "\r\n",
        std::string("name=\"artifacts_zip_file\"; filename=\"artifacts.zip\""),
        std::string("PK\x03\x04zip\0bytes", 14)}) {
    // Each search starts where the previous part was found, so the parts must occur in this order.
    std::size_t at = body.find(part, previous);
    ASSERT_NE(at, std::string::npos) << part;
    previous = at;
  }
  EXPECT_EQ(server.requests().at(0).target, "/api/ci/job/artifacts");
}

// The token must not reach an error text, whichever way the request fails.
TEST_F(CloudApiTest, FailuresNeverShowTheToken) {
  struct Case {
    std::string name;
    std::string base;
    std::chrono::milliseconds delay;
    std::string expected;
    // Cases that leave this empty get a plain 200 reply instead.
    std::string redirect = ""; // the service's answer is a 307 to here
  } cases[] = {
      {"redirect to another host", server.url(), 0ms, "refused: redirect",
       "https://storage.example/latest"},
      // Far beyond the 300 ms timeout, so that a loaded machine cannot blur the two.
      {"timeout", server.url(), 120s, "Artifacts download failed"},
      {"nothing listening", "http://127.0.0.1:1", 0ms, "Artifacts download failed"},
      {"plain http elsewhere", "http://cloud.example/", 0ms, "must be an https address"},
      {"loopback in user info", "http://127.0.0.1@cloud.example/", 0ms, "must be an https address"},
      {"no scheme", "", 0ms, "must be an https address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv(CLOUD_API_URL_VARIABLE, c.base.c_str(), 1);
    if (c.redirect.empty()) {
      server.set_reply({200, "{}", c.delay, {}});
    } else {
      server.set_reply({307, "", c.delay, {{"Location", c.redirect}}});
    }
    std::size_t before = server.requests().size();
    auto api = client();
    // The transfer timeout is shortened so the timeout case fails in 300 ms.
    api.timeouts.transfer = 300ms;
    try {
      api.get_latest_artifacts();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      std::string text = error.what();
      EXPECT_NE(text.find(c.expected), std::string::npos) << text;
      // Neither the plain nor the encoded token may appear, whatever the failure.
      EXPECT_EQ(text.find(TOKEN), std::string::npos) << text;
      EXPECT_EQ(text.find(TOKEN_ENCODED), std::string::npos) << text;
    }
    // These cases either point away from the fake server or are refused for their address, so the
    // server must have seen no request.
    if (c.delay == 0ms && c.redirect.empty()) {
      EXPECT_EQ(server.requests().size(), before);
    }
  }
}

// 302 and 399 count as ok, as does 600, which lies above the 400 to 599 failure range.
TEST(AnswerOk, OnlyClientAndServerErrorsAreNotOk) {
  for (auto [status, ok] : {std::pair{200L, true},
                            {204L, true},
                            {302L, true},
                            {399L, true},
                            {400L, false},
                            {404L, false},
                            {599L, false},
                            {600L, true}}) {
    foundation::HttpResponse answer;
    answer.status = status;
    EXPECT_EQ(answer_ok(answer), ok) << status;
  }
}

} // namespace
} // namespace vellumark::cloud
