/*
 * Table tests for get_values_after and has_multiple_elements from foundation/iterators.hpp,
 * checking each result and, for the latter, how far the passed iterator moved.
 */
#include "foundation/iterators.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vf = vellumark::foundation;
using vf::Json;
using Texts = std::vector<std::string>;

TEST(Iterators, GetValuesAfter) {
  struct Case {
    Texts list;
    std::string text;
    Texts expected;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, "b", {"c"}},
      {{"a", "b", "c"}, "c", {}},
      {{"a", "b", "c"}, "z", {}},
      {{"a", "b", "c"}, "", {"b", "c"}},
      {{"xab", "ab", "c"}, "ab", {"ab", "c"}},
      {{}, "a", {}},
  };
  // Only exact matches count, so "xab" does not match "ab". Items after the first match are
  // returned, and no match gives nothing. An empty text yields every item but the first.
  for (const auto& c : cases)
    EXPECT_EQ(vf::get_values_after(c.list, c.text), c.expected);
}

TEST(Iterators, HasMultipleElements) {
  struct Case {
    std::vector<Json> items;
    bool expected;
    std::size_t consumed;
  };
  const Case cases[] = {
      {{}, false, 0},
      {{7}, false, 1},
      {{7, 0}, false, 2},
      {{0, 1}, true, 2},
      {{5, 0, "", 2, 9}, true, 4},
      {{1, 2, 3}, true, 2},
      {{1, Json(), Json::array(), Json::object(), false, 0.0}, false, 6},
  };
  // Items count when truthy; 0, "", null, empty array or object, false and 0.0 do not. The search
  // stops right after the second truthy item, and the iterator, taken by reference, is left there.
  // With {5, 0, "", 2, 9}, the second truthy item is 2 at index 3, so 4 items are consumed.
  for (const auto& c : cases) {
    auto it = c.items.begin();
    EXPECT_EQ(vf::has_multiple_elements(it, c.items.end()), c.expected);
    EXPECT_EQ(static_cast<std::size_t>(it - c.items.begin()), c.consumed);
  }
}
