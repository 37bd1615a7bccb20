// The rules' harness itself: a case table that names no rule of the rule table must stop the
// test with a failure that names it, not run its cases.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "rule_harness.hpp"

namespace vellumark::sql {
namespace {

using testing::RuleCase;

const RuleCase ONE_CASE[] = {
    {"any statement", Dialect::DuckDB, "SELECT order_id FROM orders", nullptr},
};

TEST(RuleHarness, UnknownRuleNameStopsTheTest) {
  EXPECT_FATAL_FAILURE(testing::check_rule_cases("merge_subquery", ONE_CASE),
                       "no optimizer rule is named \"merge_subquery\"");
}

} // namespace
} // namespace vellumark::sql
