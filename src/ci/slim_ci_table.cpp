/*
 * Turns the loaded run results of the pull-request project into an HTML table and decides whether
 * the run succeeded. Each record must hold status and unique_id. Its status gets a mark from
 * status_mark, and its unique_id is split on "." for the type (first part) and name (third part).
 * Rows are then kept only when their mark is in the caller's include list; the summary calls this
 * with narrowing lists.
 */
#include "ci/slim_ci_table.hpp"

#include <algorithm>

#include "foundation/dataframes.hpp"
#include "foundation/error.hpp"
#include "foundation/numbers.hpp"
#include "foundation/strings.hpp"

namespace vellumark::ci {

using foundation::Json;
using foundation::Table;

namespace {

// Used only to give an empty table its header. When there are rows, the columns come from the row
// objects.
const std::vector<std::string> TABLE_COLUMNS = {" ",       "status",  "type",    "name",
                                                "seconds", "message", "failures"};
// Without these a row cannot be marked or named.
const std::vector<std::string> RECORD_FIELDS = {"status", "unique_id"};

bool is_success(std::string_view status) {
  // "success" and "pass" both count as success. Any status other than these, "fail" or "error"
  // gets the warning mark.
  return status == "success" || status == "pass";
}

Json rounded(const Json& seconds) {
  // A non-number, such as a missing execution time, passes through unchanged.
  if (!seconds.is_number()) {
    return seconds;
  }
  foundation::Number x = seconds.is_int() ? foundation::Number(seconds.as_int())
                                          : foundation::Number(seconds.as_double());
  foundation::Number r = foundation::adjusted_round(x);
  if (const auto* whole = std::get_if<std::int64_t>(&r)) {
    return Json(*whole);
  }
  return Json(std::get<double>(r));
}

} // namespace

std::string_view status_mark(std::string_view status) {
  if (is_success(status)) {
    return SUCCESS_EMOJI;
  }
  if (status == "fail" || status == "error") {
    return ERROR_EMOJI;
  }
  return WARNING_EMOJI;
}

const Json& loaded_run_results(const DBTTransition& transition) {
  const auto& document = transition.after.run_results;
  if (!document || !document->is_object()) {
    throw foundation::VellumarkError("No run results loaded for the pull-request project");
  }
  return *document;
}

bool get_slim_ci_success(const DBTTransition& transition) {
  const Json& results = loaded_run_results(transition).at("results");
  bool success = true;
  for (const Json& record : results.as_array()) {
    // is_success is evaluated before `success`, so every record's status is read, and a record
    // without status throws even after a failure has been seen.
    success = is_success(record.at("status").as_string()) && success;
  }
  // An unset build_success counts as success, so an empty results list with no flag gives true.
  return success && transition.build_success.value_or(true);
}

std::string get_slim_ci_summary_table(const DBTTransition& transition,
                                      const std::vector<std::string>& include) {
  const Json& results = loaded_run_results(transition).at("results");
  Json rows = Json::array();
  for (const Json& record : results.as_array()) {
    for (const std::string& field : RECORD_FIELDS) {
      if (!record.contains(field)) {
        throw foundation::VellumarkError("A run result has no \"" + field + "\" field");
      }
    }
    const std::string status = record.at("status").str();
    // Example: "model.shop.orders" gives type "model" and name "orders". Fewer than three parts
    // throws.
    auto parts = foundation::split_text(record.at("unique_id").as_string(), '.');
    if (parts.size() < 3) {
      throw foundation::VellumarkError("Unexpected unique_id in run results: " +
                                       record.at("unique_id").str());
    }
    rows.push_back(Json::object({{" ", Json(status_mark(status))},
                                 {"status", Json(status)},
                                 {"type", Json(parts[0])},
                                 {"name", Json(parts[2])},
                                 {"seconds", rounded(record.get("execution_time"))},
                                 {"message", record.get("message")},
                                 {"failures", record.get("failures")}}));
  }
  Table table = Table::from_records(rows);
  // An empty results list yields a table without columns, so each column is added empty to keep
  // the header row.
  if (table.row_count() == 0) {
    for (const std::string& column : TABLE_COLUMNS) {
      table.set_column(column, {});
    }
  }
  // A row is kept only when its mark text equals one of the include entries.
  Table kept = table.filter([&](std::size_t row) {
    const std::string mark = table.cell(row, " ").str();
    return std::find(include.begin(), include.end(), mark) != include.end();
  });
  return foundation::generate_html_table(kept, false);
}

} // namespace vellumark::ci
