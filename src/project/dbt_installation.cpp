/*
 * Writes the messages shown when the dbt that --version asks for cannot be used. It gathers what
 * it needs at that moment: PATH and VELLUMARK_PYTHON from the environment, the bridge's hello
 * answer, and the output of `dbt --version`. Each message opens with the same phrase about what
 * was asked.
 */
#include "project/dbt_installation.hpp"

#include <cstdlib>
#include <regex>

#include "foundation/process.hpp"

namespace vellumark::project {

namespace {

// If to_string gives "X", this yields "--version X asks for dbt X".
std::string asked_text(foundation::DBTVersion asked) {
  std::string version(foundation::to_string(asked));
  return "--version " + version + " asks for dbt " + version;
}

std::string search_path() {
  const char* path = std::getenv("PATH");
  // An unset PATH becomes "" because a std::string cannot be built from a null pointer.
  return path != nullptr ? path : "";
}

// Where the bridge's interpreter came from, in the order BridgeClient::find_interpreter tries.
std::string interpreter_origin(const std::string& interpreter) {
  // An empty VELLUMARK_PYTHON counts as unset and falls through to the dbt executable check.
  if (const char* chosen = std::getenv("VELLUMARK_PYTHON"); chosen != nullptr && *chosen)
    return "the Python interpreter " + interpreter + " (set by VELLUMARK_PYTHON)";
  if (auto dbt = foundation::find_executable("dbt"))
    return "the Python interpreter " + interpreter + " (named by " + dbt->string() + ")";
  return "the Python interpreter " + interpreter + " (no dbt executable on PATH " + search_path() +
         ")";
}

// "1.7.20" from what `dbt --version` prints ("installed: 1.7.20").
std::optional<std::string> executable_version() {
  foundation::ProcessOptions options;
  options.argv = {"dbt", "--version"};
  // A hung `dbt --version` is bounded to one minute.
  options.timeout = std::chrono::minutes(1);
  // Any exception from running dbt is swallowed and treated like output with no version, so
  // callers only see nullopt.
  try {
    foundation::ProcessResult result = foundation::run_process(options);
    std::smatch match;
    // "installed: 1.7.20" captures "1.7.20"; a suffix such as "b1" after the digits is kept,
    // because the capture runs to the next blank.
    static const std::regex INSTALLED(R"(installed:\s*(\d+\.\d+[^\s]*))");
    if (std::regex_search(result.stdout_text, match, INSTALLED))
      return match[1].str();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

} // namespace

std::string missing_runner_message(foundation::DBTVersion asked, BridgeClient& bridge) {
  std::string found = "no dbt";
  try {
    // A hello answer whose dbt_version is missing or not a string leaves "no dbt".
    if (foundation::Json version = bridge.hello().get("dbt_version"); version.is_string())
      found = "dbt " + version.str() + ", which has no in-process runner";
  } catch (const std::exception&) {
    // The interpreter could not be run at all.
    found = "no dbt it can run";
  }
  return "dbt 1.5 runner not installed: " + asked_text(asked) + ", run in-process, but " +
         interpreter_origin(bridge.interpreter()) + " has " + found;
}

std::string missing_executable_message(foundation::DBTVersion asked) {
  return asked_text(asked) + ", run as the dbt executable, but there is no dbt on PATH " +
         search_path();
}

std::optional<std::string> executable_mismatch_message(foundation::DBTVersion asked) {
  std::optional<std::string> installed = executable_version();
  if (!installed)
    return std::nullopt;
  std::smatch parts;
  // Only the first two numbers count, so "1.7.20" gives major 1 and minor 7, and the message
  // suggests "--version 1.7".
  static const std::regex MINOR(R"((\d+)\.(\d+))");
  if (!std::regex_search(*installed, parts, MINOR))
    return std::nullopt;
  const int major = std::stoi(parts[1].str());
  const int minor = std::stoi(parts[2].str());
  // An installed version below 1.5, such as 1.4.9, takes the same flags as the one asked for, so
  // there is no mismatch to report.
  if (major < 1 || (major == 1 && minor < 5))
    return std::nullopt;
  // When the lookup fails, the message names plain "dbt" instead of a path.
  auto dbt = foundation::find_executable("dbt");
  return asked_text(asked) + ", run as the dbt executable, but " +
         (dbt ? dbt->string() : std::string("dbt")) + " on PATH is dbt " + *installed +
         ", which takes other flags; ask for --version " + parts[1].str() + "." + parts[2].str() +
         " or put dbt " + std::string(foundation::to_string(asked)) + " first on PATH";
}

} // namespace vellumark::project
