/*
 * Tests for vf::Logger's console and remote output. A Logger's console handler is bound to
 * whatever descriptor 1 is when the Logger is built, so each test builds its Logger inside
 * capture(), which points descriptor 1 at a temporary file, and reads that file afterwards. Remote
 * sending is switched on by the URL and token environment variables; records go as JSON arrays to
 * a FakeHttpServer, and flush_remote_logs waits for them. The fixture clears both variables before
 * and after each test and deletes every captured file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "foundation/atomic_file.hpp"
#include "foundation/error.hpp"
#include "foundation/json.hpp"
#include "foundation/logger.hpp"
#include "foundation/secrets.hpp"
#include "http_test_server.hpp"

namespace fs = std::filesystem;
namespace vf = vellumark::foundation;
using vellumark::test::FakeHttpServer;
using namespace std::chrono_literals;

namespace {

// Runs `build` while descriptor 1 points at a fresh file, then puts standard output back; the
// file's path is returned so the test can read what the handlers wrote there later.
fs::path with_stdout_in_file(const std::string& name, const std::function<void()>& build) {
  // The process id keeps concurrent test runs apart, and the name keeps apart the captures within
  // one test.
  fs::path path = fs::temp_directory_path() / ("vm_log_" + std::to_string(::getpid()) + name);
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The saved duplicate is what puts the real standard output back after build() returns.
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(file, STDOUT_FILENO);
  build();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(file);
  return path;
}

class LoggerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::unsetenv(vf::LOGTAIL_TOKEN_VARIABLE);
    ::unsetenv(vf::LOGTAIL_URL_VARIABLE);
  }
  void TearDown() override {
    ::unsetenv(vf::LOGTAIL_TOKEN_VARIABLE);
    ::unsetenv(vf::LOGTAIL_URL_VARIABLE);
    for (const auto& path : files_) {
      fs::remove(path);
    }
  }
  // The path is recorded so TearDown removes it even when an assertion ends the test early.
  fs::path capture(const std::string& name, const std::function<void()>& build) {
    files_.push_back(with_stdout_in_file(name, build));
    return files_.back();
  }
  std::vector<fs::path> files_;
};

// Each request body is one batch, parsed as an array; records are flattened in request order and
// then array order, so indexes run across batches.
std::vector<vf::Json> received_records(const FakeHttpServer& server) {
  std::vector<vf::Json> records;
  for (const auto& request : server.requests()) {
    vf::Json batch = vf::parse_json(request.body);
    for (const auto& record : batch.as_array()) {
      records.push_back(record);
    }
  }
  return records;
}

} // namespace

TEST_F(LoggerTest, StandardOutputGetsBareMessages) {
  std::optional<vf::Logger> logger;
  // The Logger is built inside the capture, so its console handler writes to the file and not to
  // the terminal.
  fs::path out = capture("plain", [&] { logger.emplace("org-1"); });
  // Descriptor 1 is back to the terminal now; the handler keeps the stream it was built on.
  logger->info("setting up dbt...");
  // The percent signs and braces must come out unchanged, so the message is never treated as a
  // format string.
  logger->error("100% done {braces} %s %d");
  logger->info("{\n  \"a\": 1\n}");
  try {
    throw vf::VellumarkError("boom");
  } catch (const std::exception&) {
    // exception() writes the message, then a second line with the exception's type name and what()
    // text.
    logger->exception("step failed");
  }
  EXPECT_EQ(vf::read_file(out), "setting up dbt...\n100% done {braces} %s %d\n{\n  \"a\": 1\n}\n"
                                "step failed\nvellumark::foundation::VellumarkError: boom\n");
}

TEST_F(LoggerTest, InstancesShareTheLatestHandlersAndKeepTheirOrg) {
  FakeHttpServer intake;
  ::setenv(vf::LOGTAIL_URL_VARIABLE, intake.url("/").c_str(), 1);
  ::setenv(vf::LOGTAIL_TOKEN_VARIABLE, "tok123", 1);
  std::optional<vf::Logger> first;
  std::optional<vf::Logger> second;
  // The first Logger is built with an empty org and its own capture file; the second Logger is
  // then built into another file.
  fs::path first_out = capture("first", [&] { first.emplace(""); });
  fs::path second_out = capture("second", [&] { second.emplace("org-2"); });

  // The handler list is shared by all instances and replaced by the latest construction, with the
  // remote handler first and the console handler second.
  auto handlers = vf::logger_handlers();
  ASSERT_EQ(handlers.size(), 2u);
  EXPECT_NE(dynamic_cast<vf::LogtailLogHandler*>(handlers[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<vf::StdoutLogHandler*>(handlers[1].get()), nullptr);

  first->info("[artifacts] uploading");
  second->error("check failed");
  try {
    throw std::runtime_error("bad state");
  } catch (const std::exception&) {
    second->exception("crashed");
  }
  EXPECT_TRUE(vf::flush_remote_logs(5s));
  // The first file stays empty: the first Logger now writes through the second Logger's console
  // handler into the second file.
  EXPECT_EQ(vf::read_file(first_out), "");
  EXPECT_EQ(vf::read_file(second_out),
            "[artifacts] uploading\ncheck failed\ncrashed\nstd::runtime_error: bad state\n");

  auto records = received_records(intake);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["message"].as_string(), "[artifacts] uploading");
  EXPECT_EQ(records[0]["level"].as_string(), "info");
  // Although the handlers are shared, each record's context still carries the org of the Logger
  // that logged it.
  EXPECT_EQ(vf::dumps(records[0]["context"]), R"({"org": {"id": ""}})");
  EXPECT_EQ(records[1]["level"].as_string(), "error");
  EXPECT_EQ(vf::dumps(records[1]["context"]), R"({"org": {"id": "org-2"}})");
  EXPECT_EQ(records[2]["exception"].as_string(), "std::runtime_error: bad state");
  EXPECT_EQ(records[2]["dt"].as_string().size(), 27u); // 2026-12-14T06:08:16.123456Z
  for (const auto& request : intake.requests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer tok123");
    EXPECT_EQ(request.method, "POST");
  }
}

TEST_F(LoggerTest, WithoutTokenNothingIsSent) {
  FakeHttpServer intake;
  ::setenv(vf::LOGTAIL_URL_VARIABLE, intake.url("/").c_str(), 1);
  std::optional<vf::Logger> logger;
  fs::path out = capture("notoken", [&] { logger.emplace("org"); });
  logger->info("local only");
  // With no token there is no remote handler, and an empty flush still reports success.
  EXPECT_TRUE(vf::flush_remote_logs(1s));
  EXPECT_EQ(vf::read_file(out), "local only\n");
  EXPECT_TRUE(intake.requests().empty());
}

// A dead or stalled intake must cost the command at most about a second, logging included.
TEST_F(LoggerTest, DeadOrSlowIntakeDoesNotHoldTheCommand) {
  // The server is destroyed at the end of the block, so nothing listens on its port afterwards.
  int dead_port;
  {
    FakeHttpServer gone;
    dead_port = gone.port();
  }
  FakeHttpServer slow;
  // Far beyond the flush deadline, so that a loaded machine cannot blur the two.
  slow.set_reply({200, "{}", 300s, {}});
  for (const std::string& url :
       {"http://127.0.0.1:" + std::to_string(dead_port) + "/", slow.url("/")}) {
    ::setenv(vf::LOGTAIL_URL_VARIABLE, url.c_str(), 1);
    ::setenv(vf::LOGTAIL_TOKEN_VARIABLE, "tok", 1);
    std::optional<vf::Logger> logger;
    capture("dead", [&] { logger.emplace("org"); });
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
      logger->info("record " + std::to_string(i));
    }
    vf::flush_remote_logs(1000ms);
    // The limit is much looser than the 1000 ms flush, yet far below the 300 second reply, so
    // neither the 50 info calls nor the flush may wait on the intake.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << url;
  }
}

// dbt's output, which pull-request code controls, reaches the intake: secrets go masked.
TEST_F(LoggerTest, RemoteRecordsHaveSecretsMasked) {
  FakeHttpServer intake;
  ::setenv(vf::LOGTAIL_URL_VARIABLE, intake.url("/").c_str(), 1);
  ::setenv(vf::LOGTAIL_TOKEN_VARIABLE, "tok-masked-1", 1);
  // Once registered, the value is replaced by *** in remote messages and exception texts, as the
  // expectations below show.
  vf::add_secret_value("gh-leak-4711");
  std::optional<vf::Logger> logger;
  capture("masked", [&] { logger.emplace("org"); });
  logger->info("Compilation Error: gh-leak-4711");
  try {
    throw std::runtime_error("failed with gh-leak-4711");
  } catch (const std::exception&) {
    logger->exception("CI Failed: gh-leak-4711");
  }
  EXPECT_TRUE(vf::flush_remote_logs(5s));
  auto records = received_records(intake);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["message"].as_string(), "Compilation Error: ***");
  EXPECT_EQ(records[1]["message"].as_string(), "CI Failed: ***");
  EXPECT_EQ(records[1]["exception"].as_string(), "std::runtime_error: failed with ***");
  EXPECT_EQ(intake.requests()[0].header("Authorization"), "Bearer tok-masked-1");
}
