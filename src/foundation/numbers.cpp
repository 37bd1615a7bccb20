#include "foundation/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vellumark::foundation {

namespace {

// Wide enough for 10^19 and the products below; __extension__ keeps -Wpedantic quiet.
__extension__ typedef __int128 Int128;

// Beyond these, Python's float rounding returns x itself or a signed zero.
constexpr int NDIGITS_MAX = 323;
constexpr int NDIGITS_MIN = -308;

// Exact decimal expansion of a finite non-zero double: value = 0.digits * 10^(exponent + 1),
// i.e. digits[0] carries the weight 10^exponent.
struct ExactDecimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

ExactDecimal exact_decimal(double x) {
  // 767 significant digits cover every double exactly, subnormals included.
  char buffer[800];
  std::snprintf(buffer, sizeof buffer, "%.766e", x);
  ExactDecimal out;
  const char* p = buffer;
  if (*p == '-') {
    out.negative = true;
    ++p;
  }
  for (; *p != 'e'; ++p) {
    if (*p != '.')
      out.digits += *p;
  }
  out.exponent = std::atoi(p + 1);
  while (out.digits.size() > 1 && out.digits.back() == '0')
    out.digits.pop_back();
  return out;
}

// Python compares a float with an int exactly: x > 10**sig for sig >= 0.
bool greater_than_power_of_ten(double x, int sig) {
  if (std::isnan(x))
    return false;
  if (std::isinf(x))
    return x > 0;
  if (sig <= 22)
    return x > std::pow(10.0, sig); // 10^sig is exact here
  if (x <= 0)
    return false;
  const ExactDecimal d = exact_decimal(x);
  if (d.exponent != sig)
    return d.exponent > sig;
  return d.digits != "1";
}

bool greater_than_power_of_ten(std::int64_t x, int sig) {
  if (sig > 18)
    return false;
  Int128 power = 1;
  for (int i = 0; i < sig; ++i)
    power *= 10;
  return x > power;
}

} // namespace

double python_round(double x, int ndigits) {
  if (!std::isfinite(x))
    return x;
  if (ndigits > NDIGITS_MAX)
    return x;
  if (ndigits < NDIGITS_MIN)
    return 0.0 * x;
  if (x == 0)
    return x;
  ExactDecimal d = exact_decimal(x);
  // A leading zero digit lets a value below one unit round up to it.
  d.digits.insert(d.digits.begin(), '0');
  d.exponent += 1;
  const long keep = static_cast<long>(d.exponent) + ndigits + 1;
  const std::string sign = d.negative ? "-" : "";
  if (keep <= 0)
    return std::strtod((sign + "0").c_str(), nullptr);
  std::string kept = d.digits.substr(0, std::min<std::size_t>(keep, d.digits.size()));
  kept.resize(static_cast<std::size_t>(keep), '0');
  const std::string rest = keep < static_cast<long>(d.digits.size()) ? d.digits.substr(keep) : "";
  bool round_up = false;
  if (!rest.empty()) {
    if (rest[0] > '5') {
      round_up = true;
    } else if (rest[0] == '5') {
      const bool exact_tie = rest.find_first_not_of('0', 1) == std::string::npos;
      round_up = !exact_tie || ((kept.back() - '0') % 2 == 1);
    }
  }
  if (round_up) {
    std::size_t i = kept.size();
    while (i > 0) {
      --i;
      if (kept[i] == '9') {
        kept[i] = '0';
      } else {
        ++kept[i];
        break;
      }
    }
  }
  // kept carries the leading zero digit, so a carry never runs off its front.
  const long scale = static_cast<long>(d.exponent) - keep + 1;
  const std::string text = sign + kept + "e" + std::to_string(scale);
  const double result = std::strtod(text.c_str(), nullptr);
  if (std::isinf(result))
    throw std::overflow_error("rounded value too large to represent");
  return result;
}

std::int64_t python_round(std::int64_t x, int ndigits) {
  if (ndigits >= 0)
    return x;
  if (-ndigits > 19)
    return 0; // the unit is more than twice any 64-bit magnitude
  Int128 unit = 1;
  for (int i = 0; i < -ndigits; ++i)
    unit *= 10;
  const Int128 value = x;
  Int128 quotient = value / unit;
  Int128 remainder = value % unit;
  if (remainder < 0) {
    remainder += unit;
    quotient -= 1;
  }
  if (2 * remainder > unit || (2 * remainder == unit && quotient % 2 != 0))
    quotient += 1;
  const Int128 result = quotient * unit;
  if (result > INT64_MAX || result < INT64_MIN) {
    throw std::overflow_error("rounded value too large to represent");
  }
  return static_cast<std::int64_t>(result);
}

Number python_round(Number x, int ndigits) {
  return std::visit([&](auto value) -> Number { return python_round(value, ndigits); }, x);
}

Number adjusted_round(Number x, int sig) {
  const bool is_zero = std::visit([](auto value) { return value == 0; }, x);
  if (is_zero)
    return std::int64_t{0};
  bool above;
  if (sig >= 0) {
    above = std::visit([&](auto value) { return greater_than_power_of_ten(value, sig); }, x);
  } else {
    // 10**sig is then a float below one: Python's exact comparison.
    const double threshold = std::pow(10.0, sig);
    if (const auto* i = std::get_if<std::int64_t>(&x)) {
      above = *i >= 1;
    } else {
      above = std::get<double>(x) > threshold;
    }
  }
  if (above)
    return python_round(x, 0);
  const double magnitude =
      std::visit([](auto value) { return std::fabs(static_cast<double>(value)); }, x);
  const double exponent = std::floor(std::log10(magnitude));
  if (std::isnan(exponent))
    throw std::domain_error("cannot convert float NaN to integer");
  if (std::isinf(exponent))
    throw std::domain_error("cannot convert float infinity to integer");
  const long ndigits = static_cast<long>(sig) - static_cast<long>(exponent) - 1;
  const int clamped = static_cast<int>(std::clamp<long>(ndigits, -100000, 100000));
  return python_round(x, clamped);
}

} // namespace vellumark::foundation
