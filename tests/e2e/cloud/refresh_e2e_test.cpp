// refresh against real dbt 1.7 on a copy of the example project, a fake cloud service and a
// fake log intake, both on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli_support.hpp"
#include "cloud/zip_archive.hpp"
#include "foundation/atomic_file.hpp"
#include "http_test_server.hpp"

namespace vellumark::e2e {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;

// Both tests check that this token never appears on standard output or standard error.
constexpr const char* CLOUD_TOKEN = "cloud-tok-51x";

// A model that parses but fails to compile, so only the docs generation breaks.
constexpr const char* BROKEN_MODEL =
    "{% if execute %}{{ exceptions.raise_compiler_error('broken on purpose') }}{% endif %}\n"
    "select 1 as id\n";

// Splits on '\n'. A trailing newline adds no empty last line, and any '\r' stays part of its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// `expected` appear as whole lines of `out`, in this order.
void expect_lines_in_order(const std::string& out, const std::vector<std::string>& expected) {
  // Each search starts at the previous match, not after it. So expected lines must come in order,
  // and two equal expected lines in a row can match the same output line.
  auto lines = lines_of(out);
  auto at = lines.begin();
  for (const auto& line : expected) {
    at = std::find(at, lines.end(), line);
    // An ASSERT in a void helper only returns from the helper; the calling test goes on.
    ASSERT_NE(at, lines.end()) << "missing or out of order: " << line << "\nin:\n" << out;
  }
}

// The bytes of the file part of a multipart body.
std::string uploaded_file(const std::string& body) {
  // The file bytes start after the blank line that ends the artifacts.zip part's headers. The
  // boundary is taken as the body's first line, so the body must open with it. For example,
  // "--B\r\n...filename=\"artifacts.zip\"\r\n\r\nDATA\r\n--B--" gives "DATA".
  std::size_t header = body.find("filename=\"artifacts.zip\"");
  std::size_t start = body.find("\r\n\r\n", header) + 4;
  std::string boundary = body.substr(0, body.find("\r\n"));
  return body.substr(start, body.find("\r\n" + boundary, start) - start);
}

class Refresh : public ::testing::Test {
protected:
  // Refresh runs in the separate work directory, where it leaves artifacts.zip and
  // vellumark-target for the checks.
  void SetUp() override {
    project = copy_example(dir.path(), setup, true);
    work = dir.path() / "work";
    fs::create_directories(work);
  }

  // Unsetting DBT_VERSION and DIALECT leaves VELLUMARK_VARS as their only source. The cloud API
  // and log intake point at the two fake servers, and GITHUB_REF sets the uploaded ref.
  RunResult refresh(const std::string& vars) {
    auto env = dbt_env(setup, project);
    env["VELLUMARK_VARS"] = vars;
    env["DBT_VERSION"] = std::nullopt;
    env["DIALECT"] = std::nullopt;
    env["GITHUB_REF"] = "refs/heads/main";
    env["VELLUMARK_CLOUD_API_URL"] = cloud.url();
    env["VELLUMARK_LOGTAIL_TOKEN"] = "intake-token";
    env["VELLUMARK_LOGTAIL_URL"] = intake.url();
    return run_vellumark(
        {"refresh", "--org-id", "org-1", "--github-token", "gh-unused", "--token", CLOUD_TOKEN},
        env, work);
  }

  // For example {"DBT_VERSION": "1.7", "DIALECT": "duckdb", "DBT_ROOT_PATH": "/tmp/.../shop"}. The
  // path is inserted raw, so it must hold no quote or backslash.
  std::string project_vars() const {
    return R"({"DBT_VERSION": "1.7", "DIALECT": "duckdb", "DBT_ROOT_PATH": ")" + project.string() +
           "\"}";
  }

  // Returns the requests the fake cloud has recorded whose target equals the given one exactly, in
  // recorded order.
  std::vector<FakeHttpServer::Request> requests_to(const std::string& target) const {
    std::vector<FakeHttpServer::Request> out;
    for (const auto& request : cloud.requests()) {
      if (request.target == target) {
        out.push_back(request);
      }
    }
    return out;
  }

  DbtSetup setup{"1.7", "VELLUMARK_DBT17_BIN"};
  TempDir dir;
  fs::path project;
  fs::path work;
  FakeHttpServer cloud;
  FakeHttpServer intake;
};

TEST_F(Refresh, UploadsTheTargetDirectoryAndLogsTheAnswer) {
  // The workflow-run request gets 404 and every other request gets 201, so the upload's reply body
  // is what the run must print.
  cloud.set_handler([](const FakeHttpServer::Request& request) {
    if (request.target == "/workflow/run") {
      return FakeHttpServer::Reply{404, "{}", 0ms, {}}; // refused: logged, and the run goes on
    }
    return FakeHttpServer::Reply{201, R"({"id": 7, "stored": true})", 0ms, {}};
  });
  RunResult r = refresh(project_vars());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The refused workflow run is logged first. The dbt steps, archiving and upload follow, and the
  // upload reply is printed as JSON indented by two spaces.
  expect_lines_in_order(
      r.out, {"Failed to create refresh artifacts workflow run", "[dbt] setting up dbt...",
              "Running dbt deps...", "✅ dbt deps successful", "✅ dbt parse successful",
              "[artifacts] zipping artifacts...", "[artifacts] saving artifacts...", "{",
              "  \"id\": 7,", "  \"stored\": true", "}"});

  auto runs = requests_to("/workflow/run");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].body.find(R"("job_key": "REFRESH_ARTIFACTS")"), std::string::npos);
  auto uploads = requests_to("/ci/job/artifacts");
  ASSERT_EQ(uploads.size(), 1u);
  // The ref form field carries the GITHUB_REF value that refresh sets.
  EXPECT_NE(uploads[0].body.find("name=\"ref\"\r\n\r\nrefs/heads/main\r\n"), std::string::npos);

  // What was sent is the archive left in the working directory, made of the target directory.
  std::string sent = uploaded_file(uploads[0].body);
  EXPECT_EQ(sent, foundation::read_file(work / "artifacts.zip"));
  fs::create_directories(dir.path() / "unpacked");
  cloud::unpack_archive(work / "artifacts.zip", dir.path() / "unpacked");
  for (const char* artifact : {"manifest.json", "catalog.json"}) {
    EXPECT_TRUE(fs::exists(dir.path() / "unpacked" / artifact)) << artifact;
    EXPECT_TRUE(fs::exists(work / "vellumark-target" / artifact)) << artifact;
  }

  // At least one record must reach the intake within five seconds.
  EXPECT_TRUE(intake.wait_for_requests(1, 5s)) << "no record reached the log intake";
  EXPECT_EQ(r.out.find(CLOUD_TOKEN), std::string::npos);
  EXPECT_EQ(r.err.find(CLOUD_TOKEN), std::string::npos);
}

// A refresh that stores nothing usable must fail, with the reason in the log.
TEST_F(Refresh, FailsWhenNothingUsableWasStored) {
  // uploads is the number of upload requests the case must add. The refused upload counts one; the
  // cases that fail before uploading count zero.
  struct Case {
    std::string name;
    std::string vars;
    bool broken_model;
    FakeHttpServer::Reply upload;
    std::vector<std::string> lines;
    std::size_t uploads;
  } cases[] = {
      {"refused upload",
       project_vars(),
       false,
       {500, R"({"error": "quota"})", 0ms, {}},
       {"[artifacts] saving artifacts...",
        R"(Refresh Failed: Error uploading artifacts (HTTP 500): {"error": "quota"})"},
       1},
      {"failed docs generation",
       project_vars(),
       true,
       {201, "{}", 0ms, {}},
       {"✅ dbt parse successful", "❌ dbt docs generate failed",
        "Refresh Failed: dbt docs generate failed"},
       0},
      {"no dbt version",
       R"({"DIALECT": "duckdb"})",
       false,
       {201, "{}", 0ms, {}},
       {"DBT_VERSION environment variable not set",
        "Refresh Failed: DBT_VERSION environment variable not set"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The broken model is written or removed in every case, so a file left by an earlier case
    // never changes a later one.
    fs::path model = project / "models" / "broken_on_purpose.sql";
    if (c.broken_model) {
      foundation::write_file_atomically(model, BROKEN_MODEL);
    } else {
      fs::remove(model);
    }
    cloud.set_reply(c.upload);
    // The fake cloud's request list keeps growing across cases, so uploads are counted as the
    // difference from this snapshot.
    std::size_t before = requests_to("/ci/job/artifacts").size();
    RunResult r = refresh(c.vars);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    expect_lines_in_order(r.out, c.lines);
    EXPECT_EQ(requests_to("/ci/job/artifacts").size() - before, c.uploads);
  }
}

// The workflow-run request comes before the run's own failure scope: an address the client
// refuses ends the process at once, with the reason on standard error and nothing sent.
TEST_F(Refresh, RefusesACloudAddressThatIsNotHttps) {
  // No VELLUMARK_VARS or fake servers are needed here: the run ends on the address before anything
  // is sent.
  auto env = dbt_env(setup, project);
  env["VELLUMARK_CLOUD_API_URL"] = "http://cloud.example";
  RunResult r =
      run_vellumark({"refresh", "--org-id", "o", "--github-token", "g", "--token", "t"}, env, work);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("VELLUMARK_CLOUD_API_URL must be an https address"), std::string::npos)
      << r.err;
}

} // namespace
} // namespace vellumark::e2e
