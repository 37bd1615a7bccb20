/*
 * Runs one statement in the warehouse as a one-off dbt macro. generate_and_execute_macro prepares
 * the project's macro directory and clears stale macro files. It escapes SQL contents, fills the
 * template's placeholders and writes the macro under a nanosecond-stamped name. It then calls dbt
 * run-operation and reads back the JSON result file when one was written. saved_query_request and
 * read_only_query_request build the usual request for a query whose rows are saved.
 */
#include "warehouse/macro_runner.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "foundation/atomic_file.hpp"
#include "foundation/files_and_directories.hpp"
#include "project/stale_macro_files.hpp"
#include "project/templates.hpp"
#include "warehouse/temporary_files.hpp"
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse {

namespace {

namespace fs = std::filesystem;

// A value counts only when it is present and non-empty.
bool given(const std::optional<std::string>& value) {
  return value && !value->empty();
}

// The decimal count of nanoseconds since the epoch. One stamp names the macro, its file and the
// result file, so all three of one attempt match.
std::string current_moment() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// As with std::filesystem's operator/, an absolute tail replaces the base entirely.
std::string joined(const std::string& base, const std::string& tail) {
  return (fs::path(base) / tail).string();
}

// Every occurrence of `placeholder`, left to right; inserted text is not searched again.
std::string replace_every(std::string_view text, std::string_view placeholder,
                          std::string_view value) {
  // The search runs over the original text only. For example, replacing "<x>" with "<x><x>" in
  // "a<x>b" gives "a<x><x>b".
  std::string result;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(placeholder, pos)) != std::string_view::npos;
       pos = hit + placeholder.size())
    result.append(text.substr(pos, hit - pos)).append(value);
  result.append(text.substr(pos));
  return result;
}

} // namespace

// For example, "a{%b" becomes "{% raw %}a{% endraw %}{{ '{%' }}{% raw %}b{% endraw %}", and empty
// text gives "".
std::string jinja_verbatim(std::string_view text) {
  std::string result;
  std::size_t start = 0;
  // The test is "<=" so that a "{%" at the very end gets one more pass; that pass finds an empty
  // piece and stops.
  while (start <= text.size()) {
    std::size_t open = text.find("{%", start);
    std::string_view piece =
        text.substr(start, open == std::string_view::npos ? std::string_view::npos : open - start);
    if (!piece.empty())
      result.append("{% raw %}").append(piece).append("{% endraw %}");
    if (open == std::string_view::npos)
      break;
    // The "{%" is printed by a Jinja expression, so it can neither open a tag nor close the raw
    // block.
    result.append("{{ '{%' }}");
    start = open + 2;
  }
  return result;
}

std::string fill_macro_template(std::string_view macro_template, std::string_view macro_name,
                                std::string_view contents,
                                const std::optional<std::string>& save_path) {
  // The contents go in first, so a placeholder inside them is filled by the later steps too.
  std::string result = replace_every(macro_template, project::MACRO_CONTENTS_PLACEHOLDER, contents);
  result = replace_every(result, project::MACRO_NAME_PLACEHOLDER, macro_name);
  if (save_path) {
    // The path stands inside a Jinja string literal.
    result = replace_every(result, project::SAVE_PATH_PLACEHOLDER,
                           foundation::escape_path_for_os(*save_path));
  }
  return result;
}

MacroRunResult generate_and_execute_macro(project::DBTProject& proj, const MacroRequest& request) {
  const std::string macro_dir =
      fs::path(foundation::adjust_path(joined(proj.dbt_root_path, proj.macro_path))).string();
  fs::create_directories(macro_dir);
  // Stale macro files are cleared before the new one is written.
  project::clean_stale_macro_files(macro_dir);

  const bool save = given(request.save_path) && given(request.save_file_prefix) &&
                    given(request.save_file_suffix);
  // SQL is escaped so dbt sends it as given, while Jinja contents go in as written so that their
  // tags run.
  const std::string contents = request.contents_kind == MacroContents::Sql
                                   ? jinja_verbatim(request.macro_contents)
                                   : request.macro_contents;

  std::string macro_template(request.macro_template);
  if (request.read_only)
    macro_template.insert(macro_template.find('\n') + 1, project::READ_ONLY_BEGIN);

  // The stamp keeps simultaneous runs apart; a clash (same nanosecond) takes the next one.
  std::optional<ExclusiveTempFile> macro_file;
  std::string macro_name;
  std::optional<std::string> save_absolute_path;
  // Each attempt takes a fresh stamp. Only EEXIST is retried; any other system error, or EEXIST on
  // attempt 100, propagates.
  for (int attempt = 0; !macro_file; ++attempt) {
    const std::string moment = current_moment();
    macro_name = request.macro_name_prefix + "_" + moment;
    const std::string macro_path = foundation::adjust_path(
        macro_dir + "/" + request.macro_file_prefix + "_" + moment + ".vellumark.sql");
    if (save) {
      const std::string save_file =
          *request.save_file_prefix + "_" + moment + "." + *request.save_file_suffix;
      // The result path is resolved under the dbt root, and its directories are created before the
      // macro that writes there can run.
      save_absolute_path = foundation::adjust_path(
          joined(proj.dbt_root_path, joined(*request.save_path, save_file)));
      fs::create_directories(fs::path(*save_absolute_path).parent_path());
    }
    std::string text =
        fill_macro_template(macro_template, macro_name, contents, save_absolute_path);
    try {
      // If the constructor throws, emplace leaves macro_file empty, so the loop tries again.
      macro_file.emplace(macro_path, text, save_absolute_path.value_or(""));
    } catch (const std::system_error& error) {
      if (error.code().value() != EEXIST || attempt >= 100)
        throw;
    }
  }

  std::vector<std::string> command = {"run-operation", macro_name};
  if (request.macro_args) {
    command.emplace_back("--args");
    command.push_back(*request.macro_args);
  }
  project::ToolResult run = proj.run_dbt_command(
      command, {.write_json = request.write_json, .dbt_cache = request.dbt_cache});
  MacroRunResult result{std::move(run.out), std::nullopt, std::move(run.err), run.success};
  if (save_absolute_path) {
    std::error_code error;
    // symlink_status does not follow links, so only a regular file itself is read. The error_code
    // form keeps a missing file from throwing, and the result then has no saved text.
    if (fs::is_regular_file(fs::symlink_status(*save_absolute_path, error)))
      result.saved = foundation::read_file(*save_absolute_path);
  }
  return result;
}

MacroRequest saved_query_request(std::string prefix, std::string query,
                                 std::optional<std::string> save_path,
                                 std::string save_file_prefix) {
  // The prefix names both the macro and its file. The result file ends in "json", and dbt's JSON
  // output and cache stay off.
  return {.macro_name_prefix = prefix,
          .macro_file_prefix = prefix,
          .macro_template = project::QUERY_PREVIEW_TEMPLATE,
          .macro_contents = std::move(query),
          .save_path = std::move(save_path),
          .save_file_prefix = std::move(save_file_prefix),
          .save_file_suffix = "json",
          .write_json = false,
          .macro_args = std::nullopt,
          .dbt_cache = false};
}

MacroRequest read_only_query_request(foundation::DBTDialect dialect, std::string prefix,
                                     std::string query, std::optional<std::string> save_path,
                                     std::string save_file_prefix) {
  MacroRequest request = saved_query_request(std::move(prefix), std::move(query),
                                             std::move(save_path), std::move(save_file_prefix));
  // Whether the query runs read-only follows the dialect's own record.
  request.read_only = warehouse_record(dialect).read_only_transaction;
  return request;
}

} // namespace vellumark::warehouse
