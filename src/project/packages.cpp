#include "project/packages.hpp"

#include <cstdlib>
#include <fstream>

#include "foundation/process.hpp"

namespace vellumark::project {

namespace {

constexpr std::string_view BLANKS = " \t";

std::string_view trim(std::string_view text) {
  const auto start = text.find_first_not_of(BLANKS);
  if (start == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(std::string_view(" \t\r"));
  return text.substr(start, end - start + 1);
}

std::string_view first_word(std::string_view text) {
  text = trim(text);
  return text.substr(0, text.find_first_of(BLANKS));
}

// The interpreter a console script starts: its `#!` line, through `env` when it names that,
// or the `exec` line that pip writes in place of a `#!` line too long for the kernel.
std::optional<std::string> script_interpreter(const std::filesystem::path& script) {
  std::ifstream in(script);
  std::string first;
  if (!std::getline(in, first) || !first.starts_with("#!")) return std::nullopt;
  std::string_view line = trim(std::string_view(first).substr(2));
  std::string_view program = first_word(line);
  if (program.ends_with("/env")) {
    line = trim(line.substr(program.size()));
    program = first_word(line);
    if (program.empty()) return std::nullopt;
    const auto found = foundation::find_executable(std::string(program));
    return found ? std::optional<std::string>(found->string()) : std::nullopt;
  }
  if (program == "/bin/sh") {
    std::string second;
    if (!std::getline(in, second)) return std::nullopt;
    const auto open = second.find("'''exec' \"");
    if (open == std::string::npos) return std::nullopt;
    const auto start = open + 10;
    const auto close = second.find('"', start);
    if (close == std::string::npos) return std::nullopt;
    return second.substr(start, close - start);
  }
  if (program.empty()) return std::nullopt;
  return std::string(program);
}

}  // namespace

std::string runtime_python() {
  if (const char* chosen = std::getenv("VELLUMARK_PYTHON"); chosen != nullptr && *chosen) {
    return chosen;
  }
  if (const auto dbt = foundation::find_executable("dbt")) {
    if (auto interpreter = script_interpreter(*dbt)) return *interpreter;
  }
  return "python3";
}

PipRun run_pip(const std::vector<std::string>& args, bool capture_stderr) {
  foundation::ProcessOptions options;
  options.argv = {runtime_python(), "-m", "pip"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.stderr_mode =
      capture_stderr ? foundation::OutputMode::Capture : foundation::OutputMode::Inherit;
  const foundation::ProcessResult run = foundation::run_process(options);
  return {run.stdout_text, run.stderr_text, run.returncode};
}

}  // namespace vellumark::project
