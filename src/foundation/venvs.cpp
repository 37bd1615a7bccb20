/*
 * Makes a fresh Python virtual environment under tests/ by running python3 -m venv as a child
 * process, and returns the path of its interpreter.
 */
#include "foundation/venvs.hpp"

#include <chrono>
#include <filesystem>

#include "foundation/error.hpp"
#include "foundation/process.hpp"

namespace vellumark::foundation {

std::string create_isolated_environment() {
  // The nanosecond clock reading names the directory, so calls made at different instants get
  // different directories.
  const auto stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const std::string directory = "tests/my_venv_" + std::to_string(stamp);
  std::filesystem::create_directories("tests");
  ProcessOptions options;
  options.argv = {"python3", "-m", "venv", directory};
  const ProcessResult result = run_process(options);
  if (!result.ok()) {
    throw VellumarkError("could not create the environment " + directory + ": " +
                         result.stderr_text);
  }
  return directory + "/bin/python";
}

} // namespace vellumark::foundation
