// Searches over lists and one-pass streams.
#pragma once
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

// The elements after the first one that contains `text`; empty when none does.
std::vector<std::string> get_values_after(const std::vector<std::string>& lst,
                                          std::string_view text);

// Python truthiness: null, false, zero and empty texts, lists and objects are false.
bool is_truthy(const Json& value);
inline bool is_truthy(std::string_view text) {
  return !text.empty();
}
template <class T>
requires std::is_arithmetic_v<T>
bool is_truthy(T value) {
  return value != T{};
}

// Skips the first element, then answers whether a later one is truthy. Consumes the stream up
// to and including that element, so `first` is left just after it.
template <class It, class Sentinel> bool has_multiple_elements(It& first, Sentinel last) {
  if (first == last)
    return false;
  ++first;
  while (first != last) {
    const bool truthy = is_truthy(*first);
    ++first;
    if (truthy)
      return true;
  }
  return false;
}

} // namespace vellumark::foundation
