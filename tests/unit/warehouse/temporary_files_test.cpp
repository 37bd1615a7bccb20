// Macro files: never over another file or through a symlink, gone afterwards, and the ones a
// killed run left behind cleaned while live ones stay.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "project/stale_macro_files.hpp"
#include "warehouse/temporary_files.hpp"

namespace vellumark::warehouse {
namespace {

namespace fs = std::filesystem;

class TemporaryFiles : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vmk-tmpfiles-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  void old_file(const std::string& name) const {
    std::ofstream(at(name)) << "{% macro x() %}{% endmacro %}";
    fs::last_write_time(at(name), fs::file_time_type::clock::now() - std::chrono::minutes(5));
  }
  fs::path dir_;
};

TEST_F(TemporaryFiles, WritesThenRemovesBothFiles) {
  std::ofstream(at("result.json")) << "[]";
  {
    ExclusiveTempFile file(at("m_1.vellumark.sql"), "text", at("result.json"));
    std::ifstream in(at("m_1.vellumark.sql"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "text");
  }
  EXPECT_EQ(fs::directory_iterator(dir_), fs::directory_iterator());
}

TEST_F(TemporaryFiles, RefusesAnExistingFileOrSymlink) {
  std::ofstream(at("taken.vellumark.sql")) << "theirs";
  fs::create_symlink(at("elsewhere"), at("link.vellumark.sql"));
  for (const char* name : {"taken.vellumark.sql", "link.vellumark.sql"}) {
    EXPECT_THROW(ExclusiveTempFile(at(name), "mine"), std::system_error) << name;
  }
  std::ifstream in(at("taken.vellumark.sql"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
  EXPECT_FALSE(fs::exists(at("elsewhere")));
  EXPECT_FALSE(fs::exists(at(".taken.vellumark.sql.tmp")));
}

// The signal still ends the process, as it would have, once both files are gone.
TEST_F(TemporaryFiles, TerminationSignalsRemoveBothFilesFirst) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::ofstream(at("result.json")) << "[]";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ExclusiveTempFile file(at("m_1.vellumark.sql"), "text", at("result.json"));
      ::raise(sig);
      ::_exit(3); // not reached
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(fs::directory_iterator(dir_), fs::directory_iterator());
  }
}

TEST_F(TemporaryFiles, CleansStaleFilesOnly) {
  old_file("validate_1.vellumark.sql");
  old_file(".preview_2.vellumark.sql.tmp");
  old_file("project_macro.sql");
  // Left a moment ago by a killed run: a named macro file is locked for as long as it lives.
  std::ofstream(at("preview_4.vellumark.sql")) << "{% macro y() %}{% endmacro %}";
  // A hidden file this young may be one a live run has not locked yet.
  std::ofstream(at(".preview_5.vellumark.sql.tmp")) << "";
  ExclusiveTempFile live(at("preview_3.vellumark.sql"), "live");
  fs::last_write_time(at("preview_3.vellumark.sql"),
                      fs::file_time_type::clock::now() - std::chrono::minutes(5));
  project::clean_stale_macro_files(dir_.string());
  EXPECT_FALSE(fs::exists(at("validate_1.vellumark.sql")));
  EXPECT_FALSE(fs::exists(at(".preview_2.vellumark.sql.tmp")));
  EXPECT_FALSE(fs::exists(at("preview_4.vellumark.sql")));
  EXPECT_TRUE(fs::exists(at(".preview_5.vellumark.sql.tmp")));
  EXPECT_TRUE(fs::exists(at("project_macro.sql")));
  EXPECT_TRUE(fs::exists(at("preview_3.vellumark.sql")));
}

} // namespace
} // namespace vellumark::warehouse
