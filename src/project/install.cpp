/*
 * Makes sure one adapter package is installed at one dbt minor version, using pip through run_pip.
 * The check reads `pip list`. An install first uninstalls every "dbt-" package that `pip freeze`
 * shows, then installs a compatible-release requirement and checks again. If that second check
 * fails, the removed pins are put back. The result is reported as an InstallOutcome.
 */
#include "project/install.hpp"

#include "project/packages.hpp"

namespace vellumark::project {

namespace {

// Splits on '\n' and drops a '\r' before it. "a\r\nb\n" gives "a" and "b", with no empty last
// line; empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "dbt-core    1.7.4  " gives "1.7.4"; a line of blanks only gives an empty view.
std::string_view last_field(std::string_view line) {
  constexpr std::string_view blanks = " \t\v\f\r";
  const auto end = line.find_last_not_of(blanks);
  if (end == std::string_view::npos)
    return {};
  const auto start = line.find_last_of(blanks, end);
  // With no blank before the last field, the field starts at the line's first character.
  return line.substr(start == std::string_view::npos ? 0 : start + 1,
                     end - (start == std::string_view::npos ? 0 : start + 1) + 1);
}

// Keeps at most two parts: "1.7.4" gives {"1","7"}, while "1" gives {"1"} and so never equals the
// parts of "1.7".
std::vector<std::string_view> minor_parts(std::string_view version) {
  std::vector<std::string_view> parts;
  while (parts.size() < 2) {
    const auto dot = version.find('.');
    parts.push_back(version.substr(0, dot));
    if (dot == std::string_view::npos)
      break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

std::string adapter_package(foundation::DBTDialect dialect) {
  return "dbt-" + std::string(foundation::to_string(dialect));
}

} // namespace

std::string adapter_release(foundation::DBTDialect dialect, foundation::DBTVersion version) {
  return adapter_package(dialect) + " " + std::string(foundation::to_string(version));
}

bool listed_version_matches(std::string_view list_output, std::string_view package,
                            std::string_view version) {
  for (const auto line : split_lines(list_output)) {
    // The match is by substring anywhere in the line, and the first line that contains the package
    // returns at once; later lines are never consulted.
    if (line.find(package) == std::string_view::npos)
      continue;
    return minor_parts(last_field(line)) == minor_parts(version);
  }
  // No line mentions the package: it counts as not installed.
  return false;
}

std::vector<std::string> dbt_freeze_lines(std::string_view freeze_output) {
  std::vector<std::string> kept;
  for (const auto line : split_lines(freeze_output)) {
    // Lines are kept whole, pins included, such as "dbt-core==1.7.4", so reinstalling them later
    // restores the exact versions.
    if (line.starts_with("dbt-"))
      kept.emplace_back(line);
  }
  return kept;
}

bool is_dbt_installed(foundation::DBTDialect dialect, foundation::DBTVersion version) {
  // The same interpreter's pip as the one that installs: a `pip` found on the search path
  // may belong to another environment.
  const foundation::ProcessResult listed = run_pip({"list"}, /*capture_stderr=*/false);
  // A failing `pip list` is read as not installed, which sends setup_dbt into a fresh install.
  if (listed.returncode != 0)
    return false;
  return listed_version_matches(listed.stdout_text, adapter_package(dialect),
                                foundation::to_string(version));
}

InstallOutcome setup_dbt(foundation::DBTDialect dialect, foundation::DBTVersion version) {
  if (is_dbt_installed(dialect, version)) {
    return {true, "", adapter_release(dialect, version) + " is already installed"};
  }
  // Every installed "dbt-" package is removed before the install, including the adapters of other
  // dialects.
  const std::vector<std::string> removed = dbt_freeze_lines(run_pip({"freeze"}).stdout_text);
  if (!removed.empty()) {
    std::vector<std::string> args = {"uninstall", "-y"};
    args.insert(args.end(), removed.begin(), removed.end());
    run_pip(args);
  }
  // If to_string gives "1.7", the requirement is "dbt-<dialect>~=1.7.0", which pip reads as at
  // least 1.7.0 and below 1.8.
  const std::string requirement =
      adapter_package(dialect) + "~=" + std::string(foundation::to_string(version)) + ".0";
  const foundation::ProcessResult installed = run_pip({"install", requirement});
  // Success is judged by re-reading `pip list`, not by the install run's exit status.
  if (is_dbt_installed(dialect, version)) {
    return {true, "", adapter_release(dialect, version) + " has been successfully installed"};
  }
  // The environment gets back the dbt it had rather than being left without one.
  if (!removed.empty()) {
    std::vector<std::string> args = {"install"};
    args.insert(args.end(), removed.begin(), removed.end());
    run_pip(args);
  }
  // The outcome carries the failed install's streams; output from the reinstall of the removed
  // packages is not included.
  return {false, installed.stderr_text, installed.stdout_text};
}

} // namespace vellumark::project
