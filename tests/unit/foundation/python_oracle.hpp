// Asks python3 itself for expected values: inputs go to a temporary file as one JSON value per
// line, a script from tests/fixtures/python_parity maps each line to one JSON output line.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/process.hpp"

namespace vellumark::test {

inline std::vector<foundation::Json> python_oracle(const std::string& script_name,
                                                   const std::vector<foundation::Json>& inputs,
                                                   const std::string& python = "python3") {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() /
                       ("vellumark_oracle_" + std::to_string(::getpid()) + "_" + script_name);
  fs::create_directories(dir);
  const fs::path in = dir / "in.jsonl";
  const fs::path out = dir / "out.jsonl";
  {
    std::ofstream file(in, std::ios::binary);
    for (const auto& value : inputs)
      file << foundation::dumps(value) << '\n';
  }
  foundation::ProcessOptions options;
  options.argv = {python, std::string(VELLUMARK_FIXTURES_DIR) + "/python_parity/" + script_name,
                  in.string(), out.string()};
  const auto result = foundation::run_process(options);
  EXPECT_TRUE(result.ok()) << python << " failed: " << result.stderr_text;
  std::vector<foundation::Json> outputs;
  std::ifstream file(out, std::ios::binary);
  for (std::string line; std::getline(file, line);)
    outputs.push_back(foundation::parse_json(line));
  fs::remove_all(dir);
  EXPECT_EQ(outputs.size(), inputs.size()) << "python3 answered a different number of lines";
  return outputs;
}

} // namespace vellumark::test
