/*
 * Tests the Json value type: object key order and in-place replacement, the index that large
 * objects use, duplicate keys from parsed text, typed accessors and their errors, deep copies and
 * moves (including assigning a child over its parent), and equality across number kinds. keys_of
 * lists an object's keys in their stored order.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/json.hpp"

namespace vf = vellumark::foundation;
using vf::Json;

namespace {

std::vector<std::string> keys_of(const Json& j) {
  return j.as_object().keys();
}

} // namespace

TEST(JsonValue, ObjectsKeepInsertionOrderAndReplaceInPlace) {
  Json j = Json::object({{"b", 1}, {"a", 2}});
  // operator[] with a new key appends it at the end.
  j["c"] = "x";
  j.set("b", 10); // replace keeps the first position, as a dict does
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(j.at("b").as_int(), 10);
  // erase reports whether a key was removed. Setting a key again afterwards puts it at the end.
  EXPECT_TRUE(j.erase("a"));
  EXPECT_FALSE(j.erase("a"));
  j.set("a", nullptr);
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(vf::dumps(j), R"({"b": 10, "c": "x", "a": null})");
}

// Large objects switch to a hashed index; lookups, replacement and erasure must stay right
// across the switch and across rebuilds.
TEST(JsonValue, LargeObjectIndexStaysConsistent) {
  // A default Json is null, and the first set turns it into an object.
  Json j;
  const int n = 3000;
  for (int i = 0; i < n; ++i) {
    j.set("model.pkg.m" + std::to_string(i), i);
  }
  // Erasing the even keys leaves the 1500 odd ones. m1 is then replaced in place and m0 comes back
  // at the end, giving n/2 + 1 = 1501 keys.
  for (int i = 0; i < n; i += 2) {
    ASSERT_TRUE(j.erase("model.pkg.m" + std::to_string(i)));
  }
  j.set("model.pkg.m1", "replaced");
  j.set("model.pkg.m0", "back");
  ASSERT_EQ(j.size(), static_cast<std::size_t>(n / 2 + 1));
  // m1 leads now that m0, the old first key, was erased.
  EXPECT_EQ(j.as_object().begin()->first, "model.pkg.m1");
  EXPECT_EQ(j.at("model.pkg.m1").as_string(), "replaced");
  EXPECT_EQ(j.at("model.pkg.m0").as_string(), "back");
  EXPECT_EQ((j.as_object().end() - 1)->first, "model.pkg.m0");
  for (int i = 3; i < n; i += 2) {
    const Json* v = j.find("model.pkg.m" + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(v->as_int(), i);
  }
  EXPECT_FALSE(j.contains("model.pkg.m2"));
}

TEST(JsonValue, ParsedDuplicateKeysKeepFirstPositionAndLastValue) {
  // With size keys k0..k(size-1) followed by k0 again, the count stays size, k0 keeps first place
  // and takes the last value.
  for (int size : {3, 40}) {
    std::string text = "{";
    for (int i = 0; i < size; ++i) {
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    text += "\"k0\":\"last\"}";
    Json j = vf::parse_json(text);
    EXPECT_EQ(j.size(), static_cast<std::size_t>(size)) << size;
    EXPECT_EQ(j.as_object().begin()->first, "k0");
    EXPECT_EQ(j.at("k0").as_string(), "last");
    EXPECT_EQ(j.at("k" + std::to_string(size - 1)).as_int(), size - 1);
  }
}

TEST(JsonValue, AccessorsAndTypeErrors) {
  Json j = Json::object({{"s", "a long string past the inline size"},
                         {"short", "ab"},
                         {"n", -3},
                         {"big", 18446744073709551615ull},
                         {"f", 2.5},
                         {"list", Json::array({1, "two", nullptr})}});
  EXPECT_EQ(j["s"].as_string(), "a long string past the inline size");
  EXPECT_EQ(j["short"].str(), "ab");
  EXPECT_EQ(j["n"].as_int(), -3);
  EXPECT_EQ(j["big"].as_uint(), 18446744073709551615ull);
  // The uint64 maximum does not fit as_int, and a negative number does not fit as_uint, so both
  // throw JsonTypeError. An int still widens to double.
  EXPECT_THROW(j["big"].as_int(), vf::JsonTypeError);
  EXPECT_THROW(j["n"].as_uint(), vf::JsonTypeError);
  EXPECT_DOUBLE_EQ(j["n"].as_double(), -3.0);
  EXPECT_THROW(j["s"].as_int(), vf::JsonTypeError);
  // A string key on an array is a type error. An index past the end raises JsonKeyError, just as a
  // missing object key does.
  EXPECT_THROW(j["list"]["x"], vf::JsonTypeError);
  EXPECT_THROW(j.at("missing"), vf::JsonKeyError);
  EXPECT_THROW(j["list"].at(3), vf::JsonKeyError);
  // get returns the fallback instead of throwing when the key is absent.
  EXPECT_EQ(j.get("missing", "fallback").as_string(), "fallback");
  EXPECT_EQ(j.get("n").as_int(), -3);
  EXPECT_TRUE(j["list"][2].is_null());
  // Erasing index 0 shifts the rest down.
  j["list"].erase(0);
  EXPECT_EQ(j["list"][0].as_string(), "two");
  // push_back on a null value makes it an array. Chained operator[] on missing keys creates the
  // nested objects.
  Json built;
  built.push_back(1);
  built.push_back(Json::object());
  built[1]["k"]["nested"] = true;
  EXPECT_EQ(vf::dumps(built), R"([1, {"k": {"nested": true}}])");
}

TEST(JsonValue, CopiesAreDeepAndMovesLeaveNull) {
  Json a = Json::object({{"x", Json::array({"a long string past the inline size"})}});
  Json b = a;
  // The copy is deep, so growing b's list leaves a's untouched.
  b["x"].push_back(2);
  EXPECT_EQ(a["x"].size(), 1u);
  EXPECT_EQ(b["x"].size(), 2u);
  Json c = std::move(b);
  // A moved-from Json is left null.
  EXPECT_TRUE(b.is_null()); // NOLINT(bugprone-use-after-move)
  // Assigning a value's own child over it must not read freed memory.
  c = c["x"];
  EXPECT_EQ(vf::dumps(c), R"(["a long string past the inline size", 2])");
  // Moves an element of c into c itself.
  c = std::move(c[0]);
  EXPECT_EQ(c.as_string(), "a long string past the inline size");
}

TEST(JsonValue, EqualityFollowsPython) {
  struct Case {
    Json a;
    Json b;
    bool equal;
  };
  // Object equality ignores key order, while array equality does not. 1 equals 1.0, but true does
  // not equal 1 and null does not equal false. 2^53 + 1 rounds to 2^53 as a double, yet compares
  // unequal, so the comparison is exact. The uint64 maximum and -1 also differ.
  const Case cases[] = {
      {Json::object({{"a", 1}, {"b", 2}}), Json::object({{"b", 2}, {"a", 1}}), true},
      {Json::array({1, 2}), Json::array({2, 1}), false},
      {1, 1.0, true},
      {1, 1.5, false},
      {true, 1, false},
      {Json(), false, false},
      {"a", "a", true},
      {9007199254740993ll, 9007199254740992.0, false},
      {18446744073709551615ull, -1, false},
      {Json::object({{"a", 1}}), Json::object({{"a", 1}, {"b", 1}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << vf::dumps(c.a) << " vs " << vf::dumps(c.b);
    // Both directions are checked, so mixed-kind comparisons must be symmetric.
    EXPECT_EQ(c.b == c.a, c.equal) << vf::dumps(c.b) << " vs " << vf::dumps(c.a);
  }
}
