// Broken input files and odd project paths, as callers meet them: one clear report that names
// the file, never a parser's internals or a crash.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_support.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/base64.hpp"

namespace vellumark::e2e {
namespace {

const DbtSetup DBT17{"1.7", "VELLUMARK_DBT17_BIN"};

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string utf16le(const std::string& ascii) {
  std::string out = "\xff\xfe";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(InputErrors, NameTheBrokenFile) {
  struct Case {
    std::string name;
    std::string file; // relative to the project; replaced by `bytes`
    std::string bytes;
    std::vector<std::string> command;
    std::string err; // the whole standard error; "{p}" stands for the project directory
  } cases[] = {
      {"empty manifest",
       "target/manifest.json",
       "",
       {"lineage", "--table-only", "model.shop.orders"},
       "Error: JSONDecodeError: {p}/target/manifest.json is not valid JSON: Expecting value: "
       "line 1 column 1 (char 0)\n"},
      {"truncated catalog",
       "target/catalog.json",
       "{\"nodes\": {\n",
       {"lineage", "--table-only", "model.shop.orders"},
       "Error: JSONDecodeError: {p}/target/catalog.json is not valid JSON: Expecting property "
       "name enclosed in double quotes: line 2 column 1 (char 12)\n"},
      {"malformed project file",
       "dbt_project.yml",
       "name: shop\n  version: [1\n",
       {"parse"},
       "Error: Exception: Invalid YAML in {p}/dbt_project.yml: line 1, column 7: invalid "
       "multiline plain key\n"},
      {"project file in UTF-16",
       "dbt_project.yml",
       utf16le("name: shop\nprofile: shop\n"),
       {"parse"},
       "Error: Exception: Invalid YAML in {p}/dbt_project.yml: the text is UTF-16; it must be "
       "UTF-8\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path project = copy_example(dir.path(), DBT17, /*built=*/true);
    write(project / c.file, c.bytes);
    std::vector<std::string> args = c.command;
    for (const auto& word : project_options(project, DBT17))
      args.push_back(word);
    RunResult r = run_vellumark(args, dbt_env(DBT17, project));
    std::string expected = c.err;
    expected.replace(expected.find("{p}"), 3, project.string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expected);
  }
}

TEST(InputErrors, ProjectDirThatIsAFile) {
  TempDir dir;
  fs::path project = copy_example(dir.path(), DBT17);
  fs::path file = project / "dbt_project.yml";
  for (const std::string command : {"parse", "get"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {
        command,     "--project-dir", file.string(), "--target-dir", (project / "target").string(),
        "--dialect", "duckdb",        "--version",   "1.7"};
    if (command == "get")
      args.push_back("database");
    RunResult r = run_vellumark(args, dbt_env(DBT17, project));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "Error: Exception: Project path is not a directory: " + file.string() + "\n");
  }
}

// A folder name in Latin-1 is a valid POSIX path. The bridge hands it to dbt as Python's own
// file-system decoding gives it; dbt 1.7 itself then fails to store such a path (its partial-parse
// file), and that is dbt's answer to report, in the envelope.
TEST(InputErrors, ProjectPathThatIsNotUtf8ReachesDbt) {
  TempDir dir;
  fs::path parent = dir.path() / "caf\xe9 \xff";
  fs::create_directory(parent);
  fs::path project = copy_example(parent, DBT17);
  std::vector<std::string> args = {"parse"};
  for (const auto& word : project_options(project, DBT17))
    args.push_back(word);
  RunResult r = run_vellumark(args, dbt_env(DBT17, project));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  foundation::Json envelope = parse_line(r.out);
  const std::string dbt_out = envelope.at("stdout").str();
  EXPECT_NE(dbt_out.find("Running with dbt=1.7"), std::string::npos) << r.out;
  EXPECT_NE(dbt_out.find("caf\\udce9 \\udcff/shop/target"), std::string::npos) << r.out;
}

// A value as long as a file (here 50,000 digits) in any YAML file the program reads gets an
// answer, not a crash: matching such a value once overflowed the stack.
TEST(InputErrors, VeryLongValuesGetAnAnswer) {
  const std::string digits(50000, '1');
  struct Case {
    std::string name;
    std::string file; // in the project, `appended` is added at its end
    std::string appended;
    std::vector<std::string> command;
  } cases[] = {
      {"dbt_project.yml", "dbt_project.yml", "vars:\n  big: " + digits + "\n", {"parse"}},
      // A float: dbt itself reads it; the program reads the profile to patch its schema.
      {"profiles.yml",
       "profiles.yml",
       "      big: 1." + digits + "\n",
       {"slim-ci", "--pr-id", "1", "--artifacts-dir-main", "{p}/target"}},
      {"write-yaml description",
       "models/long.yml",
       "models:\n  - name: orders\n",
       {"write-yaml", "--yaml-file-path", "{p}/models/long.yml", "--data",
        foundation::base64_encode(R"({"modelName": "orders", "description": ")" + digits +
                                  R"(", "changes": {}})")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path project = copy_example(dir.path(), DBT17, /*built=*/true);
    std::ofstream(project / c.file, std::ios::app) << c.appended;
    std::vector<std::string> args;
    for (std::string word : c.command) {
      if (auto at = word.find("{p}"); at != std::string::npos)
        word.replace(at, 3, project.string());
      args.push_back(word);
    }
    const bool writes_yaml = c.command[0] == "write-yaml";
    if (!writes_yaml) {
      for (const auto& word : project_options(project, DBT17))
        args.push_back(word);
    }
    RunResult r = run_vellumark(args, dbt_env(DBT17, project));
    ASSERT_EQ(r.status, 0) << r.err;
    if (writes_yaml) {
      EXPECT_NE(foundation::read_file(project / c.file).find("description: '" + digits + "'"),
                std::string::npos);
    } else {
      EXPECT_TRUE(parse_line(r.out).contains("success")) << r.out.substr(0, 300);
    }
  }
}

} // namespace
} // namespace vellumark::e2e
