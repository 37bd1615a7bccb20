/*
 * Tests pack_directory and unpack_archive against real files in a fresh temporary directory for
 * each test. Archives are either made by pack_directory or written entry by entry with write_zip,
 * which can hold entries no packer would make: parent steps, absolute names, links, devices and
 * fifos. Each check reads the unpacked result back with tree() and compares it either to the
 * packed source or to the harmless entries alone, so a stray link, a lost empty directory or a
 * changed byte shows up as a difference. Limits and input that is not a zip archive must throw and
 * leave the output directory empty.
 */
#include "cloud/zip_archive.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "foundation/atomic_file.hpp"
#include "foundation/error.hpp"
#include "zip_archive_support.hpp"

namespace vellumark::cloud {
namespace {

namespace fs = std::filesystem;
using test::write_zip;
using test::ZipEntry;

class ZipArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vellumark-zip-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so the pattern string becomes the new directory's
    // name; a failed ASSERT here stops the test before its body runs.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  // Every file below `dir`, relative path -> contents; directories as "<path>/" -> "".
  static std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // The iterator does not descend into linked directories, and a link is recorded as "<link>"
    // rather than by its target's contents, so any link left in an unpacked tree makes the
    // comparison fail.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      std::string name = entry.path().lexically_relative(dir).generic_string();
      if (entry.is_symlink()) {
        out[name] = "<link>";
      } else if (entry.is_directory()) {
        // The trailing slash keeps directories, empty ones included, in the map, so a lost empty
        // directory changes the result.
        out[name + "/"] = "";
      } else {
        out[name] = foundation::read_file(entry.path());
      }
    }
    return out;
  }

  fs::path root;
};

TEST_F(ZipArchiveTest, RoundTripKeepsTheTreeBytesAndEmptyDirectories) {
  fs::path source = root / "target";
  fs::create_directories(source / "compiled" / "shop" / "models");
  fs::create_directories(source / "empty");
  foundation::write_file_atomically(source / "manifest.json", R"({"nodes": {}})");
  // Ten bytes with a NUL and 0xff; the length is passed because a plain char pointer would stop at
  // the NUL.
  foundation::write_file_atomically(source / "compiled" / "shop" / "models" / "a.sql",
                                    std::string("select 1\0\xff", 10));
  write_zip(root / "artifacts.zip", {{"stale.txt", "old"}}); // replaced, not added to

  pack_directory(source, root / "artifacts.zip");
  fs::create_directories(root / "out");
  unpack_archive(root / "artifacts.zip", root / "out");

  EXPECT_EQ(tree(root / "out"), tree(source));
}

TEST_F(ZipArchiveTest, PackingAMissingDirectoryFailsBeforeAnyFileIsMade) {
  // The source is checked before the archive is opened: the missing directory throws and no file
  // is left at the target.
  EXPECT_THROW(pack_directory(root / "missing", root / "artifacts.zip"), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(root / "artifacts.zip"));
}

// Hostile entries are skipped; the harmless ones beside them are still unpacked.
TEST_F(ZipArchiveTest, NoEntryLandsOutsideTheDirectoryOrAsALink) {
  struct Case {
    std::string name;
    ZipEntry hostile;
  } cases[] = {
      {"parent step", {"../escaped.txt", "x"}},
      {"parent step inside", {"sub/../../escaped.txt", "x"}},
      {"absolute", {(root / "escaped.txt").string(), "x"}},
      {"link", {"link", "/etc/passwd", S_IFLNK}},
      {"link then write through it", {"sub", "..", S_IFLNK}},
      {"device", {"dev", "", S_IFCHR}},
      {"fifo", {"pipe", "", S_IFIFO}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own output directory, numbered by its position in the array, so leftovers
    // from one case cannot pass for another.
    fs::path out = root / ("out-" + std::to_string(&c - cases));
    fs::create_directories(out);
    // The hostile entry sits between two harmless ones; in the "sub" link case, following the link
    // to write sub/escaped.txt would land in root, so the expected "sub/" must be a real
    // directory.
    write_zip(root / "hostile.zip",
              {{"manifest.json", "{}"}, c.hostile, {"sub/escaped.txt", "inside"}});
    unpack_archive(root / "hostile.zip", out);
    // The absolute case names this same file, so this one check covers every way out of the output
    // directory.
    EXPECT_FALSE(fs::exists(root / "escaped.txt"));
    EXPECT_EQ(tree(out),
              (std::map<std::string, std::string>{
                  {"manifest.json", "{}"}, {"sub/", ""}, {"sub/escaped.txt", "inside"}}));
  }
}

// Links in the packed directory may point anywhere on the machine: only what is really inside
// travels, and the links are named to the caller.
TEST_F(ZipArchiveTest, PackingSkipsLinks) {
  fs::path source = root / "target";
  fs::path secret_dir = root / "secret";
  fs::create_directories(source);
  fs::create_directories(secret_dir);
  foundation::write_file_atomically(secret_dir / "id_rsa", "private");
  foundation::write_file_atomically(source / "manifest.json", "{}");
  fs::create_symlink(secret_dir / "id_rsa", source / "key");
  fs::create_symlink(secret_dir, source / "home");

  // pack_directory returns the relative names of the links it left out; their order is not relied
  // on, hence the sort below.
  std::vector<std::string> skipped = pack_directory(source, root / "artifacts.zip");
  fs::create_directories(root / "out");
  unpack_archive(root / "artifacts.zip", root / "out");

  EXPECT_EQ(tree(root / "out"), (std::map<std::string, std::string>{{"manifest.json", "{}"}}));
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{"home", "key"}));
}

// Unpacking over a directory that holds a link: nothing is written through it.
TEST_F(ZipArchiveTest, NothingIsWrittenThroughALinkAlreadyThere) {
  fs::path out = root / "out";
  fs::create_directories(out);
  fs::create_directories(root / "elsewhere");
  // out/compiled is already a link to elsewhere; an unpack that followed it would put a.sql there.
  fs::create_symlink(root / "elsewhere", out / "compiled");
  write_zip(root / "a.zip", {{"compiled/a.sql", "select 1"}, {"manifest.json", "{}"}});
  unpack_archive(root / "a.zip", out);
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
  EXPECT_EQ(foundation::read_file(out / "manifest.json"), "{}");
}

// Small limits stand in for the real ones: what the archive declares is refused before anything
// is written.
TEST_F(ZipArchiveTest, ArchivesBeyondTheLimitsAreRefused) {
  struct Case {
    std::string name;
    std::vector<ZipEntry> entries;
    // As the cases use them: most entries, most bytes in one entry, most bytes in all; for example
    // {2, 100, 100} refuses three entries.
    UnpackLimits limits;
    std::string error;
  } cases[] = {
      {"too many entries",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}},
       {2, 100, 100},
       "The zip archive has 3 entries; at most 2 are accepted"},
      {"one entry too large (a bomb compresses well)",
       {{"a", "1"}, {"big", std::string(100000, '0')}},
       {10, 1000, 1000000},
       "The zip archive's entry big is larger than 1000 bytes"},
      {"too much in all",
       {{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}},
       {10, 1000, 1000},
       "The zip archive unpacks to more than 1000 bytes"},
  };
  // In the last case each 600-byte entry is within the 1000 per entry, but the two together, 1200,
  // exceed the 1000 in all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path out = root / "out";
    // out is emptied and made again for each case, so the closing is_empty check sees only what
    // this case wrote.
    fs::remove_all(out);
    fs::create_directories(out);
    write_zip(root / "a.zip", c.entries);
    try {
      unpack_archive(root / "a.zip", out, c.limits);
      ADD_FAILURE() << "unpacked";
    } catch (const foundation::VellumarkError& error) {
      EXPECT_EQ(std::string(error.what()), c.error);
    }
    // Even entries within the limits, such as "a", must not have been written before the refusal.
    EXPECT_TRUE(fs::is_empty(out));
  }
}

TEST_F(ZipArchiveTest, SomethingThatIsNoZipArchiveFailsToUnpack) {
  foundation::write_file_atomically(root / "artifacts.zip", "<html>Not Found</html>");
  fs::create_directories(root / "out");
  try {
    unpack_archive(root / "artifacts.zip", root / "out");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("Not a zip archive"), std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(fs::is_empty(root / "out"));
}

} // namespace
} // namespace vellumark::cloud
