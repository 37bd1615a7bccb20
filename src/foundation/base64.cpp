/*
 * Decodes Base64 by shifting each symbol's 6-bit value into an accumulator and emitting a byte
 * whenever 8 bits have built up. Encodes the reverse way, taking 8 bits in and sending 6 out, then
 * pads to a multiple of four symbols. Both use the one ALPHABET, where a character's position is
 * its 6-bit value.
 */
#include "foundation/base64.hpp"

#include <stdexcept>

namespace vellumark::foundation {
namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string base64_decode(std::string_view text) {
  auto value_of = [](char c) -> int {
    std::size_t at = ALPHABET.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
  };
  std::string out;
  // Every 4 symbols carry 3 bytes, so this is the decoded size when there is no padding or white
  // space.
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
    // Any symbol after an '=' is rejected, so padding can only close the text.
    if (v < 0 || padding > 0)
      throw std::invalid_argument("Invalid base64-encoded string");
    // High bits shift out of the unsigned accumulator without harm, because only the low bits are
    // read. For "TQ==", T=19 and Q=16 give 1232 with 12 bits, and 1232>>4 is 77 ('M'), leaving 4
    // bits unused.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    ++symbols;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // A lone symbol in the last group carries 6 bits, too few for a byte. "TQ=" fails here (2+1 is
  // not a multiple of 4), while unpadded "TQ" passes.
  if (symbols % 4 == 1 || padding > 2 || (padding > 0 && (symbols + padding) % 4 != 0)) {
    throw std::invalid_argument("Invalid base64-encoded string: incorrect padding");
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6)
      out += ALPHABET[(buffer >> (bits -= 6)) & 63];
  }
  if (bits > 0)
    out += ALPHABET[(buffer << (6 - bits)) & 63];
  while (out.size() % 4 != 0)
    out += '=';
  return out;
}

} // namespace vellumark::foundation
