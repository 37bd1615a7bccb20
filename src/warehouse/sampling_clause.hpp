// How much of one BigQuery source the sampling fetches: the clause that ends its fetch query,
// and the query texts, every name back-quoted.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumark::warehouse {

struct SamplingLimits {
  std::optional<std::int64_t> limit;          // rows wanted per source; null or 0: no limit
  std::optional<double> max_sampling_percent; // a share (0.2 = 20 %); null or 0: never sample
};

// `adjusted_percent` rounded to 9 places, written as the shortest text that reads back as the
// same double: "10.0", "3.333333333", "1e-06", "0.0".
std::string format_sampling_percent(double adjusted_percent);

// "", "TABLESAMPLE SYSTEM (<percent> PERCENT)" or "limit <limit>". A table sample whose percent
// rounds to 0 would read nothing, so it becomes the row limit.
std::string sampling_clause(const SamplingLimits& limits, double table_sampling_percent,
                            bool is_view);

// "select * from `p`.`d`.`t` " + clause: the blank before the clause is always written.
std::string sampling_fetch_query(const std::string& project_id, const std::string& dataset_id,
                                 const std::string& table_id, const std::string& clause);

// The table-storage view of one project in one region ("region-us").
std::string row_count_query(const std::string& project_id, const std::string& region);

} // namespace vellumark::warehouse
