// How much of a BigQuery source the sampling reads: the clause per row limit, maximum share,
// row count and table type, the percent's text, and names that cannot end their quotes.
#include <gtest/gtest.h>

#include "warehouse/sampling_clause.hpp"

namespace vellumark::warehouse {
namespace {

TEST(SamplingClause, ByLimitShareAndTableType) {
  struct Case {
    std::optional<std::int64_t> limit;
    std::optional<double> max;
    double rows;
    bool view;
    std::string clause;
  };
  const Case cases[] = {
      {std::nullopt, 0.2, 1000, false, ""},
      {0, 0.2, 1000, false, ""},
      {100, 0.2, 1000, false, "TABLESAMPLE SYSTEM (10.0 PERCENT)"},
      {100, 0.2, 3000, false, "TABLESAMPLE SYSTEM (3.333333333 PERCENT)"},
      {100, 0.2, 501, false, "TABLESAMPLE SYSTEM (19.96007984 PERCENT)"},
      {100, 0.2, 500, false, "limit 100"}, // exactly the maximum is not below it
      {100, 0.2, 100, false, ""},
      {100, 0.2, 99, false, ""},
      {10, 0.2, 1e9, false, "TABLESAMPLE SYSTEM (1e-06 PERCENT)"},
      // A percent that rounds to 0 would sample nothing.
      {1, 0.2, 1e12, false, "limit 1"},
      {100, 0.0, 1000, false, "limit 100"},
      {100, std::nullopt, 1000, false, "limit 100"},
      {100, 0.2, 1000, true, "limit 100"},
      {100, 0.2, 50, true, ""},
  };
  for (const Case& c : cases) {
    const double share = c.limit ? static_cast<double>(*c.limit) / c.rows : 0;
    EXPECT_EQ(sampling_clause({c.limit, c.max}, share, c.view), c.clause)
        << c.limit.value_or(-1) << " of " << c.rows << (c.view ? " (view)" : "");
  }
}

TEST(SamplingClause, PercentRoundedToNinePlacesInShortestForm) {
  const std::pair<double, const char*> cases[] = {
      {100.0 / 1000 * 100, "10.0"},
      {100.0 / 3000 * 100, "3.333333333"},
      {100.0 / 501 * 100, "19.96007984"},
      {10.0 / 1e9 * 100, "1e-06"},
      {1.0 / 1e12 * 100, "0.0"},
      {3.0 / 70000 * 100, "0.004285714"},
      {0.0001, "0.0001"},
      {0.00005, "5e-05"},
      {12.5, "12.5"},
      {99.9999999996, "100.0"},
  };
  for (const auto& [percent, text] : cases)
    EXPECT_EQ(format_sampling_percent(percent), text) << percent;
}

TEST(SamplingClause, QueriesQuoteEveryName) {
  EXPECT_EQ(sampling_fetch_query("my-proj", "shop", "orders", ""),
            "select * from `my-proj`.`shop`.`orders` ");
  EXPECT_EQ(sampling_fetch_query("p", "d", "it's `x\\", "limit 5"),
            "select * from `p`.`d`.`it's \\`x\\\\` limit 5");
  EXPECT_EQ(row_count_query("p`q", "region-eu"),
            "select table_schema as dataset_id, table_name as table_id, total_rows from "
            "`p\\`q`.`region-eu`.INFORMATION_SCHEMA.TABLE_STORAGE");
}

} // namespace
} // namespace vellumark::warehouse
