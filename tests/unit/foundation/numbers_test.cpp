/*
 * Checks vf::python_round and vf::adjusted_round against a Python oracle script. One list of cases
 * is built, each sent as [kind, text, ndigits, sig]. For each case the oracle answers with a pair
 * of [type, repr] results. describe() turns our result, or the exception we threw, into that same
 * shape, so the two can be compared as dumped JSON text. A second test checks which variant
 * alternative adjusted_round returns.
 */
#include "foundation/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/json_writer.hpp"
#include "python_oracle.hpp"

namespace vf = vellumark::foundation;
using vf::Json;
using vf::Number;

namespace {

// Finite values use Python's repr, so the oracle parses back the very same double; non-finite ones
// use the spellings that Python's float() accepts.
std::string float_text(double x) {
  if (std::isnan(x))
    return "nan";
  if (std::isinf(x))
    return x > 0 ? "inf" : "-inf";
  return vf::python_float_repr(x);
}

// The same [type, repr] pair the oracle prints, or ["error", kind] for a failure.
Json describe(const std::function<Number()>& fn) {
  // Only overflow_error and domain_error are mapped; any other exception leaves the test.
  try {
    const Number n = fn();
    if (const auto* i = std::get_if<std::int64_t>(&n))
      return Json::array({"int", std::to_string(*i)});
    return Json::array({"float", float_text(std::get<double>(n))});
  } catch (const std::overflow_error&) {
    return Json::array({"error", "OverflowError"});
  } catch (const std::domain_error& e) {
    // Python: NaN fails with ValueError, infinity with OverflowError.
    const bool nan = std::string(e.what()).find("NaN") != std::string::npos;
    return Json::array({"error", nan ? "ValueError" : "OverflowError"});
  }
}

// x goes to both functions; ndigits is the argument for python_round and sig the argument for
// adjusted_round.
struct RoundCase {
  Number x;
  int ndigits;
  int sig;
};

std::vector<RoundCase> generated_cases() {
  std::vector<RoundCase> cases;
  // With a fixed seed, every run builds the same cases, so a failure can be reproduced.
  std::mt19937_64 rng(20261214);
  std::uniform_int_distribution<int> sig_dist(-1, 4);
  std::uniform_int_distribution<int> nd_dist(-4, 6);
  // Values that sit exactly on a tie (k + 1/2) * 10^-d, or a hair either side of one.
  const double ties[] = {0.5,  1.5,    2.5,   0.125,  0.375, 2.675,    1.005,  0.25,    7.25,
                         99.5, -250.0, 250.0, 345.67, 57.3,  0.012345, 1.2345, 150.2,   -567.0,
                         12.7, 0.15,   0.35,  -0.5,   -2.5,  1e16 + 2, 5e-324, 1.7e308, -1.7e308};
  // Each tie value gives 7 cases with ndigits -3..3 and sig one more than ndigits, plus its
  // neighbours one ulp above and below: 27 values times 9, which is 243 cases.
  for (const double t : ties) {
    for (int nd = -3; nd <= 3; ++nd)
      cases.push_back({t, nd, nd + 1});
    cases.push_back({std::nextafter(t, INFINITY), 0, 2});
    cases.push_back({std::nextafter(t, -INFINITY), 1, 1});
  }
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  for (int i = 0; i < 250; ++i) {
    // The magnitudes run from about 10^-12 up to 10^13.
    const double x = mantissa(rng) * std::pow(10.0, exponent(rng));
    cases.push_back({x, nd_dist(rng), sig_dist(rng)});
  }
  // Short decimals, where ties in the decimal text are not ties in binary.
  std::uniform_int_distribution<int> digits(-99999, 99999);
  for (int i = 0; i < 120; ++i) {
    const double x = digits(rng) / 1000.0;
    // C++ keeps the sign of the remainder, so ndigits here falls in -2..2; for example -4 % 3 is
    // -1 and 6 % 3 is 0.
    cases.push_back({x, nd_dist(rng) % 3, sig_dist(rng)});
  }
  std::uniform_int_distribution<std::int64_t> ints(-2000000, 2000000);
  for (int i = 0; i < 120; ++i)
    cases.push_back({ints(rng), nd_dist(rng), sig_dist(rng)});
  // Each value is tried with ndigits -3..1 and sig -1..3; the two largest values skip the ndigits
  // -19 case.
  for (const std::int64_t v :
       {std::int64_t{0}, std::int64_t{5}, std::int64_t{15}, std::int64_t{25}, std::int64_t{-25},
        std::int64_t{100}, std::int64_t{101}, std::int64_t{-150}, std::int64_t{1000},
        std::int64_t{4611686018427387904}, std::int64_t{-4611686018427387905}}) {
    for (int nd = -3; nd <= 1; ++nd)
      cases.push_back({v, nd, nd + 2});
    // Python's ints grow past 64 bits where ours report an overflow: keep clear of that.
    if (v > -4000000000000000000 && v < 4000000000000000000)
      cases.push_back({v, -19, 0});
  }
  // NaN and the infinities make python_round take its error paths, which describe() maps to
  // ValueError or OverflowError.
  for (const double special : {0.0, -0.0, double(INFINITY), -double(INFINITY), double(NAN)}) {
    cases.push_back({special, 1, 2});
  }
  return cases;
}

} // namespace

TEST(Numbers, RoundingMatchesPython) {
  const auto cases = generated_cases();
  std::vector<Json> inputs;
  for (const auto& c : cases) {
    if (const auto* i = std::get_if<std::int64_t>(&c.x)) {
      inputs.push_back(Json::array({"int", std::to_string(*i), c.ndigits, c.sig}));
    } else {
      inputs.push_back(Json::array({"float", float_text(std::get<double>(c.x)), c.ndigits, c.sig}));
    }
  }
  const auto expected = vellumark::test::python_oracle("rounding.py", inputs);
  // The oracle must give exactly one answer per input, or the indexes below would pair up the
  // wrong cases.
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // Element 0 of each answer is the round() result and element 1 the adjusted_round() result;
    // the failure message shows the input exactly as it was sent.
    EXPECT_EQ(vf::dumps(describe([&] { return vf::python_round(c.x, c.ndigits); })),
              vf::dumps(expected[i].at(0)))
        << "round(" << vf::dumps(inputs[i].at(1)) << ", " << c.ndigits << ")";
    EXPECT_EQ(vf::dumps(describe([&] { return vf::adjusted_round(c.x, c.sig); })),
              vf::dumps(expected[i].at(1)))
        << "adjusted_round(" << vf::dumps(inputs[i].at(1)) << ", " << c.sig << ")";
  }
}

// The index is checked on its own, so that a float/int mismatch is reported as such, apart from a
// wrong value.
TEST(Numbers, AdjustedRoundKeepsTheKindOfNumber) {
  struct Case {
    Number x;
    int sig;
    Number expected;
  };
  const Case cases[] = {
      {0.0, 2, std::int64_t{0}}, // zero is always the whole number 0
      {345.67, 2, 346.0},        // above the threshold: a float with no decimals
      {std::int64_t{100}, 2, std::int64_t{100}},
      {2.5, 0, 2.0},
      {-250.0, 2, -250.0},
      {0.123456, 2, 0.12},
      {12.3456, 2, 12.0},
      {7.25, 1, 7.0},
      {INFINITY, 2, INFINITY},
  };
  for (const auto& c : cases) {
    const Number got = vf::adjusted_round(c.x, c.sig);
    EXPECT_EQ(got.index(), c.expected.index());
    EXPECT_EQ(got, c.expected);
  }
  // Positive infinity comes back unchanged above, while NaN and negative infinity throw.
  EXPECT_THROW(vf::adjusted_round(NAN), std::domain_error);
  EXPECT_THROW(vf::adjusted_round(-INFINITY), std::domain_error);
}
