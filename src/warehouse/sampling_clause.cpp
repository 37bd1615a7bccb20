/*
 * Builds BigQuery query text for sampling a source. sampling_clause chooses no clause, a row limit
 * or a block sample from the share of the table wanted. format_sampling_percent writes the
 * sample's percent the way the scripting runtime prints a float. The query builders back-quote
 * every name.
 */
#include "warehouse/sampling_clause.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "warehouse/clone_statements.hpp"

namespace vellumark::warehouse {
namespace {

// Correctly rounded to 9 places (what printf does with the exact binary value), read back.
double round_to_9_places(double value) {
  char buffer[64];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 9);
  // Fixed text of a value too large for the 64-character buffer fails here.
  if (written.ec != std::errc())
    throw std::runtime_error("cannot format the sampling percent");
  double rounded = 0;
  std::from_chars(buffer, written.ptr, rounded);
  return rounded;
}

// The shortest round-trip digits, laid out fixed from 1e-4 up to 1e16 and in exponent form
// (sign, two digits at least) elsewhere, as the scripting runtime writes a float.
std::string shortest_text(double value) {
  if (value == 0)
    return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, written.ptr);
  std::string sign;
  if (text.front() == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  const std::size_t e = text.find('e');
  const int exponent = std::stoi(text.substr(e + 1));
  std::string digits = text.substr(0, e);
  if (digits.size() > 1)
    digits.erase(1, 1);           // the point after the first digit
  const int point = exponent + 1; // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  // Worked: 10.0 is digits "1" with exponent 1, so point 2 gives "10.0"; 1e-06 has point -5 and
  // takes the exponent form "1e-06"; 0.0001 has point -3 and becomes "0.0001".
  if (point > -4 && point <= 16) {
    if (point <= 0)
      return sign + "0." + std::string(-point, '0') + digits;
    if (point >= count)
      return sign + digits + std::string(point - count, '0') + ".0";
    return sign + digits.substr(0, point) + "." + digits.substr(point);
  }
  std::string mantissa = digits.substr(0, 1);
  if (count > 1)
    mantissa += "." + digits.substr(1);
  std::string power = std::to_string(std::abs(exponent));
  if (power.size() < 2)
    power.insert(0, "0");
  return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + power;
}

std::string bq_quoted(std::string_view name) {
  return quote_identifier(foundation::DBTDialect::BIGQUERY, name);
}

} // namespace

std::string format_sampling_percent(double adjusted_percent) {
  return shortest_text(round_to_9_places(adjusted_percent));
}

std::string sampling_clause(const SamplingLimits& limits, double table_sampling_percent,
                            bool is_view) {
  // A share of 1 or more means the limit already covers the whole table, so it is read unfiltered.
  if (!limits.limit || *limits.limit == 0 || table_sampling_percent >= 1)
    return "";
  const std::string row_limit = "limit " + std::to_string(*limits.limit);
  const double max = limits.max_sampling_percent.value_or(0);
  // Written as !(a < b), so a NaN share also falls back to the row limit; views are never
  // table-sampled.
  if (max == 0 || !(table_sampling_percent < max) || is_view)
    return row_limit;
  // Worked: a limit of 100 on 1000 rows is a share of 0.1; with max 0.2 that gives "TABLESAMPLE
  // SYSTEM (10.0 PERCENT)", while 100 of 200 rows (0.5) gets "limit 100".
  const double adjusted_percent = table_sampling_percent * 100;
  if (round_to_9_places(adjusted_percent) == 0)
    return row_limit;
  return "TABLESAMPLE SYSTEM (" + format_sampling_percent(adjusted_percent) + " PERCENT)";
}

std::string sampling_fetch_query(const std::string& project_id, const std::string& dataset_id,
                                 const std::string& table_id, const std::string& clause) {
  return "select * from " + bq_quoted(project_id) + "." + bq_quoted(dataset_id) + "." +
         bq_quoted(table_id) + " " + clause;
}

std::string row_count_query(const std::string& project_id, const std::string& region) {
  // dataset_id, table_id and total_rows are the column names that RowCounts looks up.
  return "select table_schema as dataset_id, table_name as table_id, total_rows from " +
         bq_quoted(project_id) + "." + bq_quoted(region) + ".INFORMATION_SCHEMA.TABLE_STORAGE";
}

} // namespace vellumark::warehouse
