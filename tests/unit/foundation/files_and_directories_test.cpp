/*
 * Tests the file and directory helpers against a fresh temporary directory for each fixture test.
 * The helpers covered are path normalisation with home expansion, escaping a path for a Jinja
 * string literal, the cd scope and its callable form, and wrappers that put a directory tree or a
 * single file back after a wrapped call. OnDisk creates the directory in SetUp; TearDown first
 * returns to the starting working directory and then deletes it, because several tests move into
 * it.
 */
#include "foundation/files_and_directories.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "foundation/atomic_file.hpp"

namespace fs = std::filesystem;
namespace vf = vellumark::foundation;

namespace {

class OnDisk : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and test name keep simultaneous runs and different tests apart; remove_all
    // clears anything left under the same name.
    root_ = fs::temp_directory_path() /
            ("vellumark_fad_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // TearDown returns here before deleting root_, so later tests do not start in a removed
    // directory.
    start_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(start_);
    fs::remove_all(root_);
  }

  static void write(const fs::path& path, const std::string& text) {
    // Binary mode writes \r\n exactly as given, which the line-ending cases in PreserveFileState
    // rely on.
    std::ofstream(path, std::ios::binary) << text;
  }

  // Relative path -> contents ("<dir>" for directories) and modification time.
  static std::map<std::string, std::pair<std::string, fs::file_time_type>>
  snapshot(const fs::path& dir) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> out;
    // Keys are relative paths, so two snapshots of the same directory compare entry by entry;
    // including modification times means a restore must bring back timestamps as well as contents.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const std::string key = fs::relative(entry.path(), dir).string();
      const std::string contents =
          entry.is_directory() ? std::string("<dir>") : vf::read_file(entry.path());
      out[key] = {contents, fs::last_write_time(entry.path())};
    }
    return out;
  }

  fs::path root_;
  fs::path start_;
};

} // namespace

TEST_F(OnDisk, AdjustPath) {
  // adjust_path resolves relative input against the working directory, so the expected values are
  // built from root_.
  fs::current_path(root_);
  const std::string cwd = fs::current_path().string();
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  struct Case {
    std::string path, expected;
  };
  // Only a leading ~ or ~name is expanded; an unknown account stays literal and is made relative,
  // and .. above the root stays at /.
  const Case cases[] = {
      {"", cwd},
      {"~", fs::path(home).lexically_normal().string()},
      {"~/x/../y", (fs::path(home) / "y").lexically_normal().string()},
      {"a/./b/../c/", cwd + "/a/c"},
      {"/x//y/./z/..", "/x/y"},
      {"/..", "/"},
      {"~no_such_account_zz/p", cwd + "/~no_such_account_zz/p"},
      {"~root/p", "/root/p"},
      {"x/~/y", cwd + "/x/~/y"},
  };
  for (const auto& c : cases) {
    const std::string once = vf::adjust_path(c.path);
    EXPECT_EQ(once, c.expected) << c.path;
    // A second pass must change nothing, so results are already normalised.
    EXPECT_EQ(vf::adjust_path(once), once) << c.path;
  }
}

TEST(FilesAndDirectories, EscapePathForJinjaLiteral) {
  struct Case {
    std::string path, escaped;
  };
  // Quotes and backslashes get a backslash, while control characters, the double quote and Jinja's
  // brace, percent and hash characters become \x escapes so no tag can open inside the literal;
  // UTF-8 bytes pass through.
  const Case cases[] = {
      {"/plain/path with spaces.json", "/plain/path with spaces.json"},
      {"/a'b\\c", "/a\\'b\\\\c"},
      {"/nl\nand\rtab\t", "/nl\\x0aand\\x0dtab\\x09"},
      {"/{{ x }}/{% y %}/{# z #}/\"",
       "/\\x7b\\x7b x \\x7d\\x7d/\\x7b\\x25 y \\x25\\x7d/\\x7b\\x23 z \\x23\\x7d/\\x22"},
      {"/caf\xc3\xa9/\xe2\x9c\x85", "/caf\xc3\xa9/\xe2\x9c\x85"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vf::escape_path_for_os(c.path), c.escaped) << c.path;
}

TEST_F(OnDisk, WorkingDirectoryScope) {
  fs::create_directories(root_ / "outer" / "inner");
  fs::current_path(root_);
  const fs::path before = fs::current_path();
  {
    // cd returns a scope that records the previous directory and goes back when destroyed, so
    // nested scopes unwind in reverse.
    auto outer = vf::cd("outer");
    EXPECT_EQ(outer.prevdir(), before);
    {
      auto inner = vf::cd("inner");
      EXPECT_EQ(fs::current_path(), before / "outer" / "inner");
    }
    EXPECT_EQ(fs::current_path(), before / "outer");
  }
  EXPECT_EQ(fs::current_path(), before);

  // A missing target or a regular file throws filesystem_error on entry and leaves the working
  // directory unchanged.
  EXPECT_THROW(vf::cd("missing"), fs::filesystem_error);
  write(root_ / "file", "x");
  EXPECT_THROW(vf::cd("file"), fs::filesystem_error);
  EXPECT_EQ(fs::current_path(), before);

  // A throw from the body still unwinds the scope, and the body's own exception arrives unchanged.
  try {
    auto scope = vf::cd("outer");
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "body failed");
  }
  EXPECT_EQ(fs::current_path(), before);

  // Returning fails when the previous directory is gone: reported when the body succeeded.
  fs::create_directories(root_ / "gone");
  fs::current_path(root_ / "gone");
  // Here the body succeeds, so the failed return to the deleted directory is what surfaces as
  // filesystem_error on leaving the scope.
  EXPECT_THROW(
      {
        auto scope = vf::cd(root_);
        fs::remove(root_ / "gone");
      },
      fs::filesystem_error);

  // The callable form: the result comes back, and a failed return is the error reported even
  // when the body failed, with the body's failure nested in it.
  fs::current_path(root_);
  // The callable form returns the body's result, computed while inside outer, and then restores
  // the directory.
  EXPECT_EQ(vf::cd("outer", [] { return fs::current_path().filename().string(); }), "outer");
  EXPECT_EQ(fs::current_path(), before);
  // When entering fails, the body never runs.
  EXPECT_THROW(vf::cd("missing", [] { ADD_FAILURE() << "body ran"; }), fs::filesystem_error);
  fs::create_directories(root_ / "gone");
  fs::current_path(root_ / "gone");
  try {
    vf::cd(root_, [&] {
      fs::remove(root_ / "gone");
      throw std::runtime_error("body failed");
    });
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& e) {
    try {
      // rethrow_if_nested throws the attached body exception; reaching the next line means none
      // was attached.
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "the body's failure is not attached";
    } catch (const std::runtime_error& body) {
      EXPECT_STREQ(body.what(), "body failed");
    }
  }
  fs::current_path(root_);
  // When the return succeeds, the body's own exception type propagates.
  EXPECT_THROW(vf::cd("outer", [] { throw std::logic_error("x"); }), std::logic_error);
  EXPECT_EQ(fs::current_path(), before);
}

TEST_F(OnDisk, PreserveDirectoryState) {
  const fs::path dir = root_ / "project";
  fs::create_directories(dir / "sub");
  write(dir / "keep.txt", "keep");
  write(dir / "sub" / "change.txt", "before");
  write(dir / "sub" / "remove.txt", "gone soon");
  // A non-default mode on keep.txt lets the test see that permissions survive the restore.
  fs::permissions(dir / "keep.txt", fs::perms::owner_read | fs::perms::owner_write);
  const auto before = snapshot(dir);
  const auto mode_before = fs::status(dir / "keep.txt").permissions();

  auto mess_up = [&](int x, bool fail) {
    write(dir / "new.txt", "new");
    write(dir / "sub" / "change.txt", "after");
    fs::remove(dir / "sub" / "remove.txt");
    if (fail)
      throw std::runtime_error("failed inside");
    return x * 2;
  };
  // preserve_directory_state(dir) yields a wrapper factory; the wrapped call forwards arguments
  // and result and restores dir after each call, thrown or not.
  auto wrapped = vf::preserve_directory_state(dir)(mess_up);
  EXPECT_EQ(wrapped(21, false), 42);
  EXPECT_EQ(snapshot(dir), before);
  EXPECT_THROW(wrapped(1, true), std::runtime_error);
  EXPECT_EQ(snapshot(dir), before);
  EXPECT_EQ(fs::status(dir / "keep.txt").permissions(), mode_before);
  // No directory starting with the backup prefix may remain beside the project after either call.
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_EQ(entry.path().filename().string().rfind("vellumark_backup_", 0), std::string::npos);
  }
}

TEST_F(OnDisk, PreserveFileState) {
  const fs::path file = root_ / "profiles.yml";
  // run wraps a no-argument lambda and calls it at once, so each use below is one preserved
  // operation.
  auto run = [&](const std::function<void()>& op) {
    vf::preserve_file_state(file)([&] { op(); })();
  };

  write(file, "a\r\nb\n");
  run([&] { write(file, "changed"); });
  EXPECT_EQ(vf::read_file(file), "a\nb\n"); // restored, with single line feeds

  run([&] { write(file, "a\r\nb\r\n"); }); // only line ends differ: unchanged
  EXPECT_EQ(vf::read_file(file), "a\r\nb\r\n");
  // The time is moved an hour back so that any rewrite during the no-op call would show as a
  // changed time.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto untouched = fs::last_write_time(file);
  run([] {});
  EXPECT_EQ(fs::last_write_time(file), untouched);

  // Unlike the directory wrapper, a failing body leaves the file as the body left it.
  EXPECT_THROW(run([&] {
                 write(file, "left by the failure");
                 throw std::runtime_error("x");
               }),
               std::runtime_error);
  EXPECT_EQ(vf::read_file(file), "left by the failure");

  run([&] { fs::remove(file); });
  EXPECT_FALSE(fs::exists(file));
  // A file created where none was is taken away again.
  run([&] { write(file, "new"); });
  EXPECT_FALSE(fs::exists(file));

  // The file wrapper forwards arguments and the return value of any callable.
  auto value = vf::preserve_file_state(file)([](int a, int b) { return a + b; });
  EXPECT_EQ(value(2, 3), 5);
}
