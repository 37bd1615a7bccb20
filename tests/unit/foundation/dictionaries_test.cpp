/*
 * Checks merge_dicts on parsed JSON, comparing the dumped text of the result. Lists under the same
 * key are joined, nested mappings merge key by key, and a scalar or a mismatched type from a later
 * mapping replaces the earlier value.
 */
#include "foundation/dictionaries.hpp"

#include <gtest/gtest.h>

#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"

namespace vf = vellumark::foundation;
using vf::Json;

TEST(Dictionaries, MergeDicts) {
  struct Case {
    std::vector<const char*> dicts;
    const char* expected;
  };
  const Case cases[] = {
      {{}, "{}"},
      {{R"({"a": 1})"}, R"({"a": 1})"},
      {{R"({"a": [1], "b": {"x": 1}})", R"({"a": [2], "b": {"y": 2}, "c": 3})"},
       R"({"a": [1, 2], "b": {"x": 1, "y": 2}, "c": 3})"},
      // The middle mapping absorbs the last first: [3] replaces 2, then joins [1].
      {{R"({"k": [1]})", R"({"k": 2})", R"({"k": [3]})"}, R"({"k": [1, 3]})"},
      {{R"({"k": 1, "m": {"n": [1]}})", R"({"k": 2})", R"({"k": 3, "m": {"n": [2]}})"},
       R"({"k": 3, "m": {"n": [1, 2]}})"},
      {{R"({"k": {"a": 1}})", R"({"k": "text"})"}, R"({"k": "text"})"},
  };
  for (const auto& c : cases) {
    std::vector<Json> dicts;
    for (const char* d : c.dicts)
      dicts.push_back(vf::parse_json(d));
    // Comparing dumped text also fixes key order: keys keep the order of first appearance.
    EXPECT_EQ(vf::dumps(vf::merge_dicts(dicts)), c.expected);
  }
  // deep_merge writes only into its first argument; the later mapping handed in stays as it was.
  Json earlier = vf::parse_json(R"({"a": [1]})");
  const Json later = vf::parse_json(R"({"a": [2]})");
  vf::deep_merge(earlier, later);
  EXPECT_EQ(vf::dumps(later), R"({"a": [2]})");
}
