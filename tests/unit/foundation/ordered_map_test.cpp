/*
 * Checks vf::OrderedMap against a plain vector model that keeps keys in insertion order. run_case
 * applies each step of a case, then compares for_each order, size() and find() for keys 0..299
 * with the model. The same cases run with string keys and with size_t keys under IdKeys. A last
 * test covers building a map by append_unchecked, which may repeat keys, followed by
 * finish_appending.
 */
#include "foundation/ordered_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vf = vellumark::foundation;

namespace {

// Sets or erases the keys first, first + stride, ... below last.
struct Step {
  // Set writes a new value for every key in range; Erase removes keys, which may be absent.
  enum Kind { Set, Erase } kind;
  int first;
  int last;
  int stride = 1;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Cases straddle the scan limit, several index growths and (for ids) the compaction of erased
// entries, since each changes where a key is found.
const Case CASES[] = {
    {"small map: reset keeps place, re-added key goes last",
     {{Step::Set, 0, 3}, {Step::Set, 1, 2}, {Step::Erase, 0, 1}, {Step::Set, 0, 1}}},
    {"growth through several index sizes", {{Step::Set, 0, 300}, {Step::Set, 0, 300, 7}}},
    {"erase from the middle of an indexed map, then re-add",
     {{Step::Set, 0, 60}, {Step::Erase, 0, 60, 3}, {Step::Set, 30, 90, 2}}},
    {"erase down below the scan limit and grow again",
     {{Step::Set, 0, 40}, {Step::Erase, 5, 40}, {Step::Set, 20, 70}}},
    {"erase most entries, absent keys included",
     {{Step::Set, 0, 100}, {Step::Erase, 0, 120, 1}, {Step::Set, 50, 53}}},
    {"erase alternating keys repeatedly",
     {{Step::Set, 0, 200},
      {Step::Erase, 0, 200, 2},
      {Step::Set, 0, 200, 4},
      {Step::Erase, 1, 200, 2}}},
};

// stamp grows on every key operation, so each stored value is unique and a stale value would show.
// A set on a present key keeps its place; an erased key that is set again goes last.
template <class Map, class MakeKey> void run_case(const Case& c, MakeKey make_key) {
  Map map;
  std::vector<std::pair<int, int>> model; // key, value in order
  int stamp = 0;
  for (const Step& step : c.steps) {
    for (int k = step.first; k < step.last; k += step.stride) {
      ++stamp;
      auto it =
          std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == k; });
      if (step.kind == Step::Set) {
        // set() is expected to return the value just stored.
        EXPECT_EQ(map.set(make_key(k), stamp), stamp);
        if (it == model.end())
          model.emplace_back(k, stamp);
        else
          it->second = stamp;
      } else {
        // erase() must return true only when the key was present.
        EXPECT_EQ(map.erase(make_key(k)), it != model.end()) << c.name << ": erase " << k;
        if (it != model.end())
          model.erase(it);
      }
    }
    std::vector<std::pair<int, int>> seen;
    // Map keys are turned back into ints by scanning 0..299; every key used in CASES lies below
    // 300.
    map.for_each([&](const auto& key, int value) {
      for (int k = 0; k < 300; ++k) {
        if (make_key(k) == key)
          seen.emplace_back(k, value);
      }
    });
    ASSERT_EQ(seen, model) << c.name;
    ASSERT_EQ(map.size(), model.size()) << c.name;
    // Absent keys are probed as well and must give nullptr.
    for (int k = 0; k < 300; ++k) {
      auto it =
          std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == k; });
      const int* found = map.find(make_key(k));
      if (it == model.end())
        ASSERT_EQ(found, nullptr) << c.name << ": key " << k;
      else
        ASSERT_TRUE(found != nullptr && *found == it->second) << c.name << ": key " << k;
    }
  }
}

} // namespace

TEST(OrderedMap, TextKeysKeepInsertionOrderAndFindEveryKey) {
  for (const Case& c : CASES) {
    run_case<vf::OrderedMap<std::string, int>>(c, [](int k) { return "key" + std::to_string(k); });
  }
}

TEST(OrderedMap, IdKeysKeepInsertionOrderAndFindEveryKey) {
  for (const Case& c : CASES) {
    // Multiplying by 4096 makes the id keys share their low 12 bits.
    run_case<vf::OrderedMap<std::size_t, int, vf::IdKeys>>(
        c, [](int k) { return static_cast<std::size_t>(k) * 4096; });
  }
}

// A document read whole: a repeated key keeps its first place and takes its last value.
TEST(OrderedMap, AppendedDuplicatesKeepFirstPlaceAndLastValue) {
  struct DuplicateCase {
    int keys;       // distinct keys appended in order
    int repeat_gap; // every key k that is a multiple of this is appended again at the end
  };
  for (const DuplicateCase c :
       {DuplicateCase{4, 2}, DuplicateCase{50, 7}, DuplicateCase{50, 100}}) {
    vf::OrderedMap<std::string, int> map;
    // For {4, 2}, keys 0..3 are appended with values 0..3, then 0 and 2 again with -1 and -3; the
    // map keeps size 4 and order 0,1,2,3, and find gives -1, 1, -3, 3.
    for (int k = 0; k < c.keys; ++k)
      map.append_unchecked(std::to_string(k), k);
    for (int k = 0; k < c.keys; k += c.repeat_gap)
      map.append_unchecked(std::to_string(k), -k - 1);
    // The test calls this after all appends and before any lookup.
    map.finish_appending();
    ASSERT_EQ(map.size(), static_cast<std::size_t>(c.keys));
    for (int k = 0; k < c.keys; ++k) {
      EXPECT_EQ(map.entries()[static_cast<std::size_t>(k)].first, std::to_string(k));
      const int* found = map.find(std::to_string(k));
      ASSERT_NE(found, nullptr) << k;
      // With a gap of 100 and 50 keys, only key 0 is repeated.
      EXPECT_EQ(*found, k % c.repeat_gap == 0 ? -k - 1 : k);
    }
  }
}
