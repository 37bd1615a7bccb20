// Paths escaped for dbt's macro files, read back by the Jinja of a real dbt environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/files_and_directories.hpp"
#include "python_oracle.hpp"

namespace vf = vellumark::foundation;
using vf::Json;

namespace {

// Jinja and dbt's own macro-file scanner read the escaped path back as exactly the path, in one
// literal, inside one macro block.
TEST(FilesAndDirectories, EscapedPathSurvivesDbtJinja) {
  const char* bin = std::getenv("VELLUMARK_DBT17_BIN");
  ASSERT_NE(bin, nullptr) << "VELLUMARK_DBT17_BIN is not set: eval \"$(bash scripts/test-env)\"";
  const std::string paths[] = {
      "/tmp/target/result.json",
      "/tmp/it's/a \"quoted\" dir/x.json",
      "C:\\Users\\me\\x.json",
      "/tmp/\\'/\\\\'/x",
      "/tmp/line\nbreak/cr\r/tab\t/x.json",
      "/tmp/{{ 1 + 1 }}/{% endmacro %}/{# c #}/%}/}}/x.json",
      "/tmp/\xc3\xa9t\xc3\xa9/\xf0\x9f\x98\x80/x.json",
      "/tmp/\\x41\\u0041\\n/x.json",
  };
  std::vector<Json> inputs;
  for (const auto& p : paths)
    inputs.push_back(Json::array({vf::escape_path_for_os(p)}));
  const auto outputs =
      vellumark::test::python_oracle("jinja_literal.py", inputs, std::string(bin) + "/python");
  ASSERT_EQ(outputs.size(), std::size(paths));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(outputs[i].at(0).as_int(), 1) << paths[i];
    EXPECT_EQ(outputs[i].at(1).as_string(), paths[i]);
  }
}

} // namespace
