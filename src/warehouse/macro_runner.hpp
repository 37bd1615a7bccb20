// Runs one statement in the project's warehouse through dbt: a one-off macro written into the
// project's macro directory, dbt run-operation, and the JSON result file the macro saves.
// Both files are gone when the call returns, also on failure and on SIGINT, SIGTERM or SIGHUP.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "project/project.hpp"

namespace vellumark::warehouse {

// How the contents enter the macro text.
enum class MacroContents {
  Sql,  // a query, kept out of Jinja's reach: dbt sends it exactly as given
  Jinja // statements the macro is meant to execute
};

struct MacroRequest {
  std::string macro_name_prefix;
  std::string macro_file_prefix;
  std::string_view macro_template;
  std::string macro_contents;
  MacroContents contents_kind = MacroContents::Sql;
  bool read_only = false; // the macro's queries run inside a read-only transaction
  // The result file is asked for only when all three are given and non-empty.
  std::optional<std::string> save_path;
  std::optional<std::string> save_file_prefix;
  std::optional<std::string> save_file_suffix;
  bool write_json = false;
  std::optional<std::string> macro_args; // handed to run-operation after "--args"
  bool dbt_cache = false;
};

struct MacroRunResult {
  std::string out;                  // dbt's standard output
  std::optional<std::string> saved; // the result file's text, when one was written
  std::string err;                  // dbt's standard error
  bool success = false;             // dbt's own verdict on the run-operation
};

MacroRunResult generate_and_execute_macro(project::DBTProject& proj, const MacroRequest& request);

// A query whose rows the macro saves as JSON in `save_path`: `prefix` names the macro and its
// file, `save_file_prefix` the result file.
MacroRequest saved_query_request(std::string prefix, std::string query,
                                 std::optional<std::string> save_path,
                                 std::string save_file_prefix);

// saved_query_request for a check of a model's SQL, which must never change the warehouse:
// where the warehouse has read-only transactions, the query runs inside one.
MacroRequest read_only_query_request(foundation::DBTDialect dialect, std::string prefix,
                                     std::string query, std::optional<std::string> save_path,
                                     std::string save_file_prefix);

// `text` as Jinja template text that renders to exactly `text`: raw blocks, with every "{%"
// put outside them so that no "endraw" inside can end one early.
std::string jinja_verbatim(std::string_view text);

// The template with every "<macro_contents>" replaced, then every "<macro_name>", then every
// "<save_path>" (so placeholders inside the contents are filled too). Without `save_path`
// "<save_path>" stays as it is.
std::string fill_macro_template(std::string_view macro_template, std::string_view macro_name,
                                std::string_view contents,
                                const std::optional<std::string>& save_path);

} // namespace vellumark::warehouse
