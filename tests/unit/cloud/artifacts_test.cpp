/*
 * Tests get_artifacts against a fake HTTP server whose address is given through
 * CLOUD_API_URL_VARIABLE. SetUp makes a fresh temporary directory, writes a small zip into it, and
 * sets those bytes as the server's reply. Each test calls get_artifacts with a token, an org, a
 * target directory and optionally an id, an unzip flag and limits. It then checks the request
 * target, the files left on disk, and that failures or refusals leave nothing behind. TearDown
 * clears the variable and deletes the directory.
 */
#include "cloud/artifacts.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "cloud/api.hpp"
#include "foundation/atomic_file.hpp"
#include "http_test_server.hpp"
#include "zip_archive_support.hpp"

namespace vellumark::cloud {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vellumark::test::FakeHttpServer;

class GetArtifactsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vellumark-artifacts-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the buffer in place, so pattern then holds the created
    // directory's name; a null result means no directory was made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    ::setenv(CLOUD_API_URL_VARIABLE, server.url().c_str(), 1);
    // Three entries, one of them a directory entry marked S_IFDIR; that count of 3 is what the
    // entry-limit case below reports.
    test::write_zip(root / "made.zip", {{"manifest.json", R"({"v": 2})"},
                                        {"compiled/", "", S_IFDIR},
                                        {"compiled/a.sql", "select 2"}});
    archive = foundation::read_file(root / "made.zip");
    // Every request gets this archive with status 200, no delay and no extra headers until a test
    // sets another reply.
    server.set_reply({200, archive, 0ms, {}});
  }
  void TearDown() override {
    ::unsetenv(CLOUD_API_URL_VARIABLE);
    fs::remove_all(root);
  }

  FakeHttpServer server;
  fs::path root;
  std::string archive;
};

// An empty id is treated like an absent one: both fetch the latest archive, and only that address
// carries org_id.
TEST_F(GetArtifactsTest, FetchesTheGivenOrTheLatestArchive) {
  struct Case {
    std::optional<std::string> id;
    std::string target;
  } cases[] = {
      {std::nullopt, "/ci/job/artifacts/latest?token=tok&org_id=org"},
      {"", "/ci/job/artifacts/latest?token=tok&org_id=org"},
      {"42", "/ci/job/artifacts/42?token=tok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.value_or("<absent>"));
    // Unzip is off, because only the request address matters here.
    get_artifacts("tok", "org", (root / "t").string(), c.id, false);
    EXPECT_EQ(server.requests().back().target, c.target);
  }
}

// The archive's files replace their namesakes; the directory's other files stay.
TEST_F(GetArtifactsTest, UnpacksOverTheDirectoryKeepingItsOtherFiles) {
  std::string target = (root / "artifacts" / "root" / "target").string();
  fs::create_directories(target);
  foundation::write_file_atomically(fs::path(target) / "manifest.json", "old");
  foundation::write_file_atomically(fs::path(target) / "run_results.json", "last run");

  // The target is returned as given.
  EXPECT_EQ(get_artifacts("tok", "org", target), target);

  EXPECT_EQ(foundation::read_file(fs::path(target) / "manifest.json"), R"({"v": 2})");
  EXPECT_EQ(foundation::read_file(fs::path(target) / "compiled" / "a.sql"), "select 2");
  // The downloaded archive itself is kept in the target as artifacts.zip.
  EXPECT_EQ(foundation::read_file(fs::path(target) / "artifacts.zip"), archive);
  EXPECT_EQ(foundation::read_file(fs::path(target) / "run_results.json"), "last run");
  // Nothing of the download is left beside the directory or in it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "artifacts" / "root"), {}), 1);
  // manifest.json, compiled, artifacts.zip and run_results.json make 4 entries, so nothing
  // temporary is left inside either.
  EXPECT_EQ(std::distance(fs::directory_iterator(target), {}), 4);
}

// A directory the download creates is made as any new directory is, not private to the process.
TEST_F(GetArtifactsTest, NewDirectoriesGetTheUsualMode) {
  fs::create_directories(root / "usual");
  get_artifacts("tok", "org", (root / "fresh" / "target").string());
  // create_directories gives a directory the mode from the process's usual umask, which serves as
  // the reference.
  EXPECT_EQ(fs::status(root / "fresh" / "target").permissions(),
            fs::status(root / "usual").permissions());
}

// An entry named like the archive must not replace it while it is being read, nor after.
TEST_F(GetArtifactsTest, AnEntryNamedLikeTheArchiveIsNotUnpacked) {
  // The 70000-byte entry named artifacts.zip must lose to the downloaded archive, which is saved
  // under the same name.
  test::write_zip(root / "made.zip",
                  {{"artifacts.zip", std::string(70000, 'x')}, {"manifest.json", "{}"}});
  archive = foundation::read_file(root / "made.zip");
  server.set_reply({200, archive, 0ms, {}});
  fs::path target = root / "t";
  get_artifacts("tok", "org", target.string());
  EXPECT_EQ(foundation::read_file(target / "artifacts.zip"), archive);
  EXPECT_EQ(foundation::read_file(target / "manifest.json"), "{}");
}

// Small limits stand in for the real ones; a refused download leaves no trace.
TEST_F(GetArtifactsTest, DownloadsBeyondTheLimitsAreRefused) {
  // From the messages, an ArtifactLimits' first field bounds the answer's size, and its inner
  // group bounds the entry count (first) and the total unpacked size (third).
  struct Case {
    std::string name;
    ArtifactLimits limits;
    std::string error;
  } cases[] = {
      {"answer too large", {10, {}}, "the answer is larger than 10 bytes"},
      {"too many entries", {1000000, {2, 1000, 1000}}, "The zip archive has 3 entries"},
      {"unpacks to too much", {1000000, {10, 1000, 10}}, "unpacks to more than 10 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path target = root / "limited" / "target";
    try {
      get_artifacts("tok", "org", target.string(), std::nullopt, true, c.limits);
      ADD_FAILURE() << "downloaded";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
    // Neither the target nor any parent the call would create may remain after a refusal.
    EXPECT_FALSE(fs::exists(root / "limited"));
    // 1 entry means made.zip alone, so no partial download survived in the temporary root either.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), 1); // made.zip alone
  }
}

TEST_F(GetArtifactsTest, WithoutUnzipOnlyTheArchiveIsWritten) {
  std::string target = "relative/target";
  fs::path saved = fs::current_path();
  // The relative target resolves against the temporary root, and the working directory is restored
  // right after the call so later tests see the original one.
  fs::current_path(root);
  std::string returned = get_artifacts("tok", "org", target, std::nullopt, false);
  fs::current_path(saved);
  // The relative path comes back unchanged rather than made absolute.
  EXPECT_EQ(returned, target);
  EXPECT_EQ(foundation::read_file(root / target / "artifacts.zip"), archive);
  EXPECT_FALSE(fs::exists(root / target / "manifest.json"));
}

// A refused or unusable download leaves what was there before untouched.
TEST_F(GetArtifactsTest, FailuresLeaveTheTargetAsItWas) {
  // Each reply is tried against both a target that does not exist and one that already holds a
  // manifest.
  struct Case {
    std::string name;
    FakeHttpServer::Reply reply;
    std::string error;
  } cases[] = {
      {"not found", {404, "Not Found", 0ms, {}}, "Error downloading artifacts: Not Found"},
      {"server echoes the token",
       {500, "bad credential tok", 0ms, {}},
       "Error downloading artifacts: bad credential ***"},
      {"not a zip", {200, "<html>oops</html>", 0ms, {}}, "Not a zip archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 500 case shows that a token echoed by the server is masked as *** in the error text.
    server.set_reply(c.reply);
    fs::path missing = root / "never" / "target";
    fs::path existing = root / "existing";
    fs::create_directories(existing);
    foundation::write_file_atomically(existing / "manifest.json", "kept");
    for (const fs::path& target : {missing, existing}) {
      try {
        get_artifacts("tok", "org", target.string());
        ADD_FAILURE() << "no error";
      } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
      }
    }
    // A failed call must not create the missing target or its parent.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(foundation::read_file(existing / "manifest.json"), "kept");
    // The existing directory still holds just its one original file.
    EXPECT_EQ(std::distance(fs::directory_iterator(existing), {}), 1);
  }
}

} // namespace
} // namespace vellumark::cloud
