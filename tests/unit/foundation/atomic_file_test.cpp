#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "foundation/atomic_file.hpp"
#include "foundation/file_lock.hpp"
#include "foundation/json.hpp"

namespace fs = std::filesystem;
namespace vf = vellumark::foundation;

namespace {

class AtomicFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vm_atomic_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

} // namespace

TEST_F(AtomicFile, ReplacesKeepingModeAndFollowsLinks) {
  fs::path target = dir_ / "catalog.json";
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0640);
  vf::write_file_atomically(target, "new contents");
  EXPECT_EQ(vf::read_file(target), "new contents");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  fs::create_symlink("catalog.json", dir_ / "link.json");
  vf::write_file_atomically(dir_ / "link.json", "through link");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
  EXPECT_EQ(vf::read_file(target), "through link");
  EXPECT_EQ(entries(), (std::vector<std::string>{"catalog.json", "link.json"}));
}

TEST_F(AtomicFile, NewFileGetsUmaskMode) {
  mode_t old = ::umask(027);
  vf::write_file_atomically(dir_ / "fresh", "x");
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "fresh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A mode given by the caller wins over the file's own and over the umask; a link stays a link.
TEST_F(AtomicFile, GivenModeReplacesTheFilesOwn) {
  struct Case {
    const char* name;
    mode_t before; // 0: no file yet
    mode_t given;
  } cases[] = {{"narrower", 0644, 0600}, {"wider", 0600, 0640}, {"new file", 0, 0604}};
  mode_t old_umask = ::umask(077);
  for (const auto& c : cases) {
    fs::path target = dir_ / c.name;
    fs::path written = target;
    if (c.before != 0) {
      std::ofstream(target) << "old";
      ::chmod(target.c_str(), c.before);
      written = dir_ / (std::string(c.name) + ".link");
      fs::create_symlink(c.name, written);
    }
    vf::write_file_atomically(written, "new", c.given);
    EXPECT_EQ(vf::read_file(target), "new") << c.name;
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0) << c.name;
    EXPECT_EQ(info.st_mode & 07777, c.given) << c.name;
  }
  ::umask(old_umask);
  EXPECT_EQ(entries(), (std::vector<std::string>{"narrower", "narrower.link", "new file", "wider",
                                                 "wider.link"})); // no temporary file
}

// A write that fails half-way (file size limit hit) leaves the old file and no temporary file.
TEST_F(AtomicFile, FailedWriteLeavesOldFile) {
  fs::path target = dir_ / "run_results.json";
  std::ofstream(target) << R"({"old":true})";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      vf::save_json_file(target, vf::Json(std::string(100000, 'x')));
    } catch (const fs::filesystem_error& e) {
      ::_exit(e.code().value() == EFBIG ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "expected an EFBIG failure";
  EXPECT_EQ(vf::read_file(target), R"({"old":true})");
  EXPECT_EQ(entries(), std::vector<std::string>{"run_results.json"});
}

TEST_F(AtomicFile, ErrorsLeaveNothingBehind) {
  fs::create_directories(dir_ / "sub");
  EXPECT_THROW(vf::write_file_atomically(dir_ / "sub", "x"), fs::filesystem_error);
  EXPECT_THROW(vf::write_file_atomically(dir_ / "missing" / "f", "x"), fs::filesystem_error);
  try {
    vf::load_json_file(dir_ / "absent.json");
    ADD_FAILURE() << "loaded a missing file";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  EXPECT_THROW(vf::load_json_file(dir_ / "sub"), fs::filesystem_error);
  EXPECT_EQ(entries(), std::vector<std::string>{"sub"});
}

// dbt rewrites an artifact in place (truncate, then write) while another command reads it: a
// read that finds the text torn waits for the writer and reads again; it never reports the file
// broken. Both the small-file and the large-file way of reading.
TEST_F(AtomicFile, ATornArtifactIsReadAgainNotReportedBroken) {
  const struct {
    std::size_t size;
    int rewrites;
  } cases[] = {{64u << 10, 100}, {2u << 20, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const fs::path path = dir_ / "manifest.json";
    const std::string text = "{\"nodes\": \"" + std::string(c.size, 'x') + "\"}";
    vf::write_file_atomically(path, text);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (int i = 0; i < c.rewrites; ++i) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const std::size_t half = text.size() / 2;
        (void)!::write(fd, text.data(), half);
        (void)!::write(fd, text.data() + half, text.size() - half);
        ::close(fd);
      }
      done = true;
    });
    for (int reads = 0; reads < 1000 && !done; ++reads) {
      try {
        EXPECT_EQ(vf::load_json_file(path).at("nodes").as_string().size(), c.size);
      } catch (const vf::JsonParseError& error) {
        ADD_FAILURE() << "read " << reads << ": " << error.what();
        break;
      }
    }
    writer.join();
  }
}

TEST_F(AtomicFile, JsonFileRoundTrip) {
  vf::Json value = vf::Json::object(
      {{"z", 1}, {"a", vf::Json::array({"caf\xc3\xa9", 2.5, nullptr, true})}, {"m", {}}});
  fs::path path = dir_ / "manifest.json";
  vf::save_json_file(path, value);
  EXPECT_EQ(vf::read_file(path), "{\"z\":1,\"a\":[\"caf\xc3\xa9\",2.5,null,true],\"m\":null}");
  EXPECT_EQ(vf::load_json_file(path), value);
  std::ofstream(path) << "{\"a\": ";
  EXPECT_THROW(vf::load_json_file(path), vf::JsonParseError);
  // A command reads several artifacts: the error says which one is broken, small or large.
  const struct {
    std::string text;
    std::string where;
  } broken[] = {
      {"", "line 1 column 1 (char 0)"},
      {"{\"a\": ", "line 1 column 7 (char 6)"},
      {std::string(3u << 20, ' ') + "tru", "line 1 column 3145729 (char 3145728)"},
  };
  for (const auto& c : broken) {
    std::ofstream(path, std::ios::trunc) << c.text;
    try {
      vf::load_json_file(path);
      ADD_FAILURE() << "loaded broken JSON";
    } catch (const vf::JsonParseError& e) {
      EXPECT_EQ(std::string(e.what()),
                path.string() + " is not valid JSON: Expecting value: " + c.where);
      EXPECT_EQ(e.reason(), "Expecting value");
    }
  }

  // Bytes that are not UTF-8 cannot be written; the file stays byte for byte as it was.
  std::ofstream(path, std::ios::trunc) << "{\"old\":1}";
  for (const char* bad : {"\xff", "caf\xe9", "\xc3", "\xed\xa0"}) {
    EXPECT_THROW(vf::save_json_file(path, vf::Json::object({{"k", bad}})), vf::JsonEncodeError)
        << bad;
    EXPECT_THROW(vf::save_json_file(path, vf::Json::object({{bad, 1}})), vf::JsonEncodeError);
  }
  EXPECT_EQ(vf::read_file(path), "{\"old\":1}");
  EXPECT_EQ(entries(), std::vector<std::string>{"manifest.json"});
}

// Files past a megabyte are read through a buffer released as the reader moves on; the result
// and the line of an error must be what reading the whole text gives.
TEST_F(AtomicFile, LargeJsonFileReadsLikeItsText) {
  std::string text = "{\n";
  for (int i = 0; i < 60000; ++i) {
    text += "\"key" + std::to_string(i) + "\": [\"" + std::string(40, 'v') + "\", " +
            std::to_string(i) + "],\n";
  }
  text += "\"last\": {}}";
  fs::path path = dir_ / "big.json";
  std::ofstream(path) << text;
  ASSERT_GT(fs::file_size(path), 2u << 20);
  vf::Json loaded = vf::load_json_file(path);
  EXPECT_EQ(loaded, vf::parse_json(text));
  EXPECT_EQ(loaded.size(), 60001u);

  std::string broken = text.substr(0, text.size() - 11) + "\"last\": tru}";
  std::ofstream(path, std::ios::trunc) << broken;
  try {
    vf::load_json_file(path);
    ADD_FAILURE() << "loaded broken JSON";
  } catch (const vf::JsonParseError& e) {
    EXPECT_EQ(e.reason(), "Expecting value");
    EXPECT_EQ(e.line(), 60002u);
    EXPECT_EQ(e.column(), 9u);
    EXPECT_EQ(e.offset(), broken.size() - 4);
  }
}

namespace {

struct stat stat_of(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
  return info;
}

// Runs `body` in a child with the identity of the unprivileged user; its exit status (0 when the
// rewrite succeeded, 1 when it threw).
int as_nobody(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(2);
    try {
      body();
    } catch (const fs::filesystem_error&) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The edited file stays the file it was: mode, owner, group, and its inode when other names
// share it.
TEST_F(AtomicFile, RewriteKeepsTheFileItself) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool hard_link;
  } cases[] = {{"sole name", false}, {"hard link", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "schema.yml";
    const fs::path other = dir_ / "linked.yml";
    fs::remove(file);
    fs::remove(other);
    std::ofstream(file) << "old text that is longer than the new one\n";
    ::chmod(file.c_str(), 0640);
    if (root) {
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    if (c.hard_link)
      fs::create_hard_link(file, other);
    const struct stat before = stat_of(file);
    vf::rewrite_file(file, "new\n");
    const struct stat after = stat_of(file);
    EXPECT_EQ(vf::read_file(file), "new\n");
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (c.hard_link) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(vf::read_file(other), "new\n");
    }
    EXPECT_EQ(entries().size(), c.hard_link ? 2u : 1u); // no backup or temporary file left
  }
}

TEST_F(AtomicFile, RewriteRefusesAReadOnlyFile) {
  const fs::path file = dir_ / "schema.yml";
  std::ofstream(file) << "keep\n";
  ::chmod(file.c_str(), 0444); // no write bit for anyone: refused even for root
  EXPECT_THROW(vf::rewrite_file(file, "new\n"), fs::filesystem_error);
  EXPECT_EQ(vf::read_file(file), "keep\n");
  EXPECT_EQ(entries().size(), 1u);
}

// Modes bind root only where the file itself says so; the folder and the other user's file are
// tried as an unprivileged user.
TEST_F(AtomicFile, RewriteAsAnotherUser) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  const fs::path folder = dir_ / "read_only_folder";
  fs::create_directories(folder);
  const fs::path mine = folder / "mine_in_locked_folder.yml";
  const fs::path theirs = folder / "theirs.yml";
  std::ofstream(mine) << "old\n";
  std::ofstream(theirs) << "old\n";
  ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
  ::chmod(mine.c_str(), 0644);
  ::chmod(theirs.c_str(), 0644);
  ::chmod(folder.c_str(), 0555);
  const ino_t inode = stat_of(mine).st_ino;

  EXPECT_EQ(as_nobody([&] { vf::rewrite_file(mine, "new\n"); }), 0);
  EXPECT_EQ(vf::read_file(mine), "new\n");
  EXPECT_EQ(stat_of(mine).st_ino, inode);
  EXPECT_EQ(as_nobody([&] { vf::rewrite_file(theirs, "new\n"); }), 1);
  EXPECT_EQ(vf::read_file(theirs), "old\n");
  // The backup of the old bytes went to the temporary folder and is gone again.
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_NE(entry.path().filename().string().rfind(".mine_in_locked_folder.yml.tmp-", 0), 0u);
  ::chmod(folder.c_str(), 0755);
}

namespace {

// A link planted at the lock's name (another user may write the folder) is not followed: the
// file it names is neither created nor locked, and the edit is refused.
TEST_F(AtomicFile, EditLockRefusesAPlantedLink) {
  const fs::path edited = dir_ / "schema.yml";
  std::ofstream(edited) << "version: 2\n";
  const fs::path victim = dir_ / "victim";
  fs::create_symlink(victim, dir_ / "schema.yml.vellumark.lock");
  EXPECT_THROW(vf::FileEditLock lock(edited), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(victim));
}

} // namespace
