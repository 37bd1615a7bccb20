// Number rounding with Python's round() semantics: ties go to the even digit, decided on the
// exact binary value of a double; a whole number stays a whole number.
#pragma once
#include <cstdint>
#include <variant>

namespace vellumark::foundation {

using Number = std::variant<std::int64_t, double>;

// round(x, ndigits) as Python computes it. Throws std::overflow_error when the rounded value
// does not fit (a double past the largest finite value, a whole number past 64 bits).
double python_round(double x, int ndigits);
std::int64_t python_round(std::int64_t x, int ndigits);
Number python_round(Number x, int ndigits);

// Rounding to `sig` significant figures, except that values above 10^sig keep all their whole
// digits. Zero gives the whole number 0. Throws std::domain_error for NaN and -inf.
Number adjusted_round(Number x, int sig = 2);

} // namespace vellumark::foundation
