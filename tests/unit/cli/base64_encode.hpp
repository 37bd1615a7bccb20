// Base64 encoding for tests that build write-yaml input (the program only decodes).
#pragma once
#include <string>
#include <string_view>

namespace vellumark::testing {

inline std::string base64(std::string_view bytes) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buf = (buf << 8) | c;
    bits += 8;
    while (bits >= 6)
      out += A[(buf >> (bits -= 6)) & 63];
  }
  if (bits > 0)
    out += A[(buf << (6 - bits)) & 63];
  while (out.size() % 4 != 0)
    out += '=';
  return out;
}

} // namespace vellumark::testing
