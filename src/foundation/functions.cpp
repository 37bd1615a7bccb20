/*
 * Turns what a wrapped callable printed into one JSON answer. The std::cout buffer taken at static
 * initialisation is the one capture_output puts back after each call, and captured_answer flattens
 * the call's result after the captured text.
 */
#include "foundation/functions.hpp"

#include <algorithm>

#include "foundation/utf8.hpp"

namespace vellumark::foundation {

namespace {
// Taken while the process starts, before anything can redirect std::cout.
std::streambuf* const INITIAL_STDOUT = std::cout.rdbuf();
} // namespace

std::streambuf* initial_stdout_buffer() {
  return INITIAL_STDOUT;
}

Json captured_answer(std::string captured, Json result) {
  Json answer = Json::array();
  answer.push_back(Json(std::move(captured)));
  if (result.is_array()) {
    for (const Json& item : result.as_array())
      answer.push_back(item);
  } else if (result.is_object()) {
    for (const auto& [key, value] : result.as_object())
      answer.push_back(Json(key));
  } else if (result.is_string()) {
    const std::string_view text = result.as_string();
    for (std::size_t pos = 0; pos < text.size();) {
      // Each step takes at least one byte so the loop always advances; "hé" yields two entries,
      // "h" and "é".
      const std::size_t length = std::max<std::size_t>(decode_utf8(text, pos).length, 1);
      answer.push_back(Json(std::string(text.substr(pos, length))));
      pos += length;
    }
  } else {
    // Null, numbers and booleans are appended whole, giving a two-element answer.
    answer.push_back(std::move(result));
  }
  return answer;
}

} // namespace vellumark::foundation
