/*
 * Tests capture_output, which wraps a callable so that calling the wrapper returns a JSON list.
 * The list holds the text printed to std::cout during the call, followed by the call's result
 * spread item by item. The second test checks that the original stream buffer is back after nested
 * and failing calls.
 */
#include "foundation/functions.hpp"

#include <gtest/gtest.h>

#include "foundation/json_writer.hpp"

namespace vf = vellumark::foundation;
using vf::Json;

namespace {

std::string answer_of(const Json& answer) {
  return vf::dumps(answer);
}

} // namespace

TEST(CaptureOutput, CapturedTextThenTheResultAsItWalks) {
  struct Case {
    const char* name;
    Json result;
    const char* answer;
  } cases[] = {
      {"a pair", Json::array({1, 2}), R"(["hi\n", 1, 2])"},
      {"a text walks by character", Json("a\u00e9"), R"(["hi\n", "a", "\u00e9"])"},
      {"a mapping walks by key", Json::object({{"k", 1}, {"j", 2}}), R"(["hi\n", "k", "j"])"},
      {"a number", Json(5), R"(["hi\n", 5])"},
      {"nothing", Json(), R"(["hi\n", null])"},
      {"an empty list", Json::array(), R"(["hi\n"])"},
  };
  // Lists spread by element, mappings by key and text by character; scalars and null are one item,
  // and an empty list adds nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The wrapper forwards its argument to the body, so times 1 prints one "hi\n".
    auto wrapped = vf::capture_output([&](int times) {
      for (int i = 0; i < times; ++i)
        std::cout << "hi\n";
      return c.result;
    });
    EXPECT_EQ(answer_of(wrapped(1)), c.answer);
  }
  // A body returning void still yields the captured text (empty here) followed by null.
  auto silent = vf::capture_output([] {});
  EXPECT_EQ(answer_of(silent()), R"(["", null])");
}

// An inner wrapper ends every capture: what the outer operation prints afterwards goes to the
// process's own output, as after a failure.
TEST(CaptureOutput, StandardOutputReturnsToTheInitialStream) {
  // The stream buffer pointer is the evidence: after every capture std::cout must point at this
  // same buffer.
  std::streambuf* const initial = std::cout.rdbuf();
  auto inner = vf::capture_output([] { std::cout << "inner"; });
  auto outer = vf::capture_output([&] {
    std::cout << "before ";
    Json got = inner();
    EXPECT_EQ(std::cout.rdbuf(), initial);
    return got;
  });
  EXPECT_EQ(answer_of(outer()), R"(["before ", "inner", null])");
  EXPECT_EQ(std::cout.rdbuf(), initial);

  // A throwing body still restores std::cout and lets its exception through.
  auto failing = vf::capture_output([]() -> Json { throw std::runtime_error("boom"); });
  EXPECT_THROW(failing(), std::runtime_error);
  EXPECT_EQ(std::cout.rdbuf(), initial);
}
