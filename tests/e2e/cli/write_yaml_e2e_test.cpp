// write-yaml through the program: where the record comes from, and nothing on standard output.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "cli_support.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/base64.hpp"
#include "foundation/json_reader.hpp"

namespace vellumark::e2e {
namespace {

using foundation::base64_encode;

// The schema file every case starts from. The expected text appends to ORIGINAL unchanged, so the
// "# facts" comment must survive each edit.
const std::string ORIGINAL = "models:\n  - name: orders  # facts\n";

// Builds a base64 record that sets the orders model's description and changes no columns. The
// description is spliced into the JSON raw, so it must hold no quote or backslash.
std::string record(const std::string& description) {
  return base64_encode(R"({"modelName": "orders", "description": ")" + description +
                       R"(", "changes": {}})");
}

// The four cases show the rules for choosing the record. A non-empty --file is read whatever
// --data holds, even data that is not base64. An empty --file falls back to --data.
TEST(WriteYamlCommand, TakesTheRecordFromDataOrFile) {
  TempDir dir;
  const fs::path yml = dir.path() / "schema.yml";
  const fs::path from_file = dir.path() / "record.b64";
  std::ofstream(from_file) << record("from file") << "\n";
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string description;
  } cases[] = {
      {"data only", {"--data", record("from data")}, "from data"},
      {"file only", {"--file", from_file.string()}, "from file"},
      {"file wins over data",
       {"--data", "not even base64!", "--file", from_file.string()},
       "from file"},
      {"empty file option counts as absent",
       {"--file", "", "--data", record("from data")},
       "from data"},
  };
  // Each case rewrites the schema file first, so no case sees the previous case's edit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(yml) << ORIGINAL;
    std::vector<std::string> args = {"write-yaml", "--yaml-file-path", yml.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = run_vellumark(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // On success write-yaml prints nothing at all on standard output.
    EXPECT_EQ(r.out, "");
    // The description lands as a new line indented four spaces under the model entry. For example,
    // ORIGINAL is followed by "    description: from data\n".
    EXPECT_EQ(foundation::read_file(yml), ORIGINAL + "    description: " + c.description + "\n");
  }
}

// Every failure must exit with status 1, print nothing on standard output, say something on
// standard error, and leave the file byte for byte as it was. A --file naming a missing file is an
// error, even when valid --data is also given.
TEST(WriteYamlCommand, FailuresLeaveTheFileAndStandardOutputAlone) {
  TempDir dir;
  const fs::path yml = dir.path() / "schema.yml";
  std::ofstream(yml) << ORIGINAL;
  struct Case {
    std::string name;
    std::vector<std::string> options;
  } cases[] = {
      {"no record", {}},
      {"missing record file",
       {"--file", (dir.path() / "nope.b64").string(), "--data", record("x")}},
      {"record not base64", {"--data", "%%%"}},
      {"columns not a sequence",
       {"--data", base64_encode(R"({"modelName": "orders", "changes": {"c": "d"}})")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this case needs a model whose columns key is a scalar (3), so the file is rewritten for
    // it. The "before" snapshot is taken after the rewrite, so the comparison still holds.
    if (c.name == "columns not a sequence")
      std::ofstream(yml) << "models:\n  - name: orders\n    columns: 3\n";
    const std::string before = foundation::read_file(yml);
    std::vector<std::string> args = {"write-yaml", "--yaml-file-path", yml.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = run_vellumark(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(foundation::read_file(yml), before);
  }
}

// Edits of one file started at once all land: each reads what the one before it wrote.
TEST(WriteYamlCommand, ParallelEditsKeepEveryChange) {
  TempDir dir;
  const fs::path yml = dir.path() / "schema.yml";
  std::ofstream(yml) << "version: 2\nmodels:\n  - name: orders  # facts\n    columns:\n"
                        "      - name: id\n";
  // RUNS processes are spawned before any is waited on, so their runs overlap.
  constexpr int RUNS = 20;
  std::vector<pid_t> children;
  for (int i = 0; i < RUNS; ++i) {
    // Child i adds column "c" + i with description "column " + i. For example, i = 3 adds "c3"
    // with "column 3".
    const std::string data =
        base64_encode(R"({"modelName": "orders", "changes": {"c)" + std::to_string(i) +
                      R"(": "column )" + std::to_string(i) + R"("}})");
    std::vector<std::string> args = {VELLUMARK_BINARY, "write-yaml", "--yaml-file-path",
                                     yml.string(),     "--data",     data};
    // posix_spawn needs a null-terminated array of char*. These pointers point into the strings of
    // args, which live until the end of this loop iteration, past the spawn call.
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Children inherit this process's environment through environ.
    ASSERT_EQ(::posix_spawn(&pid, VELLUMARK_BINARY, nullptr, nullptr, argv.data(), environ), 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Each child must be reaped by its own pid and must have exited normally with status 0.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = foundation::read_file(yml);
  for (int i = 0; i < RUNS; ++i) {
    const std::string i_text = std::to_string(i);
    // Each column must appear as its own entry with its description eight spaces in. An edit that
    // read the file before another's write landed would drop some cN.
    EXPECT_NE(
        text.find("      - name: c" + i_text + "\n        description: column " + i_text + "\n"),
        std::string::npos)
        << "c" << i << " lost:\n"
        << text;
  }
  // The lock beside the file is gone again.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A column listed twice: dbt reads the last entry, and that is the one the edit changes.
TEST(WriteYamlCommand, DbtReadsTheEditedColumn) {
  // The 1.7 setup, found through the VELLUMARK_DBT17_BIN variable.
  const DbtSetup dbt{"1.7", "VELLUMARK_DBT17_BIN"};
  TempDir dir;
  const fs::path project = copy_example(dir.path(), dbt);
  const fs::path yml = project / "models" / "marts" / "_marts.yml";
  std::string text = foundation::read_file(yml);
  const std::string anchor = "        description: Lifetime value of all customers of the same "
                             "country.\n";
  ASSERT_NE(text.find(anchor), std::string::npos);
  // Inserts a second overall_rank entry right after the anchor line, which closes the first
  // listing's last description.
  text.insert(text.find(anchor) + anchor.size(),
              "      - name: overall_rank\n        description: listed again\n");
  std::ofstream(yml) << text;
  RunResult edit = run_vellumark(
      {"write-yaml", "--yaml-file-path", yml.string(), "--data",
       base64_encode(R"({"modelName": "customer_ranking", "changes": {"overall_rank": "read"}})")});
  ASSERT_EQ(edit.status, 0) << edit.err;
  // The first listing's description must still be there: the edit changed only the later
  // duplicate.
  EXPECT_NE(foundation::read_file(yml).find("description: 1 for the customer who paid the most."),
            std::string::npos);

  // A parse through vellumark rewrites manifest.json. Its "read" description shows dbt took the
  // last listing, the one the edit changed.
  std::vector<std::string> args = {"parse"};
  auto options = project_options(project, dbt);
  args.insert(args.end(), options.begin(), options.end());
  RunResult parsed = run_vellumark(args, dbt_env(dbt, project));
  ASSERT_EQ(parsed.status, 0) << parsed.out << parsed.err;
  const foundation::Json manifest =
      foundation::parse_json(foundation::read_file(project / "target" / "manifest.json"));
  EXPECT_EQ(manifest.at("nodes")
                .at("model.shop.customer_ranking")
                .at("columns")
                .at("overall_rank")
                .at("description")
                .str(),
            "read");
}

} // namespace
} // namespace vellumark::e2e
