/*
 * Checks that create_venv_and_run wraps a function so each call runs it with the path of a fresh
 * Python environment, followed by the call's own arguments, and that pip works there. The test
 * works in a per-process temporary directory that cd enters for the scope. It expects two
 * environments under tests/ named my_venv_..., both left on disk, and removes the whole directory
 * at the end.
 */
#include "foundation/venvs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/files_and_directories.hpp"
#include "foundation/process.hpp"

namespace fs = std::filesystem;
namespace vf = vellumark::foundation;

TEST(Venvs, RunsInAFreshEnvironment) {
  const fs::path root =
      fs::temp_directory_path() / ("vellumark_venvs_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  {
    auto scope = vf::cd(root);
    auto wrapped = vf::create_venv_and_run([](const std::string& python, int a,
                                              const std::string& b) {
      vf::ProcessOptions options;
      options.argv = {python, "-m", "pip", "--version"};
      const auto result = vf::run_process(options);
      return python + "|" + std::to_string(a) + "|" + b + "|" + (result.ok() ? "pip" : "no pip");
    });
    const std::string first = wrapped(1, "x");
    const std::string second = wrapped(2, "y");
    const std::string prefix = "tests/my_venv_";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    EXPECT_NE(first.find("/bin/python|1|x|pip"), std::string::npos) << first;
    EXPECT_NE(second.find("/bin/python|2|y|pip"), std::string::npos) << second;
    // The python paths before the first '|' differ, so the two calls used different environments.
    EXPECT_NE(first.substr(0, first.find('|')), second.substr(0, second.find('|')));
    std::size_t environments = 0;
    for (const auto& entry : fs::directory_iterator("tests")) {
      environments += entry.path().filename().string().rfind("my_venv_", 0) == 0;
    }
    EXPECT_EQ(environments, 2u); // both left in place
  }
  fs::remove_all(root);
}
