/*
 * Decodes Base64 by shifting each symbol's 6-bit value into a buffer and emitting a byte whenever
 * 8 or more bits are waiting. White space is skipped, and '=' is only counted, then checked once
 * the loop ends. Unpadded input is accepted.
 */
#include "cli/base64.hpp"

#include <stdexcept>

namespace vellumark::cli {

std::string base64_decode(std::string_view text) {
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (c >= '0' && c <= '9')
      return c - '0' + 52;
    if (c == '+')
      return 62;
    if (c == '/')
      return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  std::size_t symbols = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
      continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int v = value_of(c);
    if (v < 0 || padding > 0)
      throw std::invalid_argument("Invalid base64-encoded string");
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    ++symbols;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // A lone trailing symbol carries only 6 bits, so no byte can come from it. Example: "QQ==" has 2
  // symbols and 2 pads, 4 in all, and yields one byte.
  if (symbols % 4 == 1 || padding > 2 || (padding > 0 && (symbols + padding) % 4 != 0)) {
    throw std::invalid_argument("Invalid base64-encoded string: incorrect padding");
  }
  return out;
}

} // namespace vellumark::cli
