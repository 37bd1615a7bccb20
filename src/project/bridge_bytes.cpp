/*
 * Turns the three-byte UTF-8 form of each lone surrogate U+DC80..U+DCFF back into the single byte
 * 0x80..0xFF it carries. This works on one string, or recursively on every string inside a JSON
 * value.
 */
#include "project/bridge_bytes.hpp"

namespace vellumark::project {

namespace {

// U+DC80..U+DCFF is ED B2 80 .. ED B3 BF.
bool escaped_byte_at(std::string_view text, std::size_t i) {
  // All three bytes must lie inside the text, so a cut-off sequence at the end is copied as it is.
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xED) {
    return false;
  }
  const auto second = static_cast<unsigned char>(text[i + 1]);
  const auto third = static_cast<unsigned char>(text[i + 2]);
  return (second == 0xB2 || second == 0xB3) && third >= 0x80 && third <= 0xBF;
}

} // namespace

std::string unescape_surrogate_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (escaped_byte_at(text, i)) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      const auto third = static_cast<unsigned char>(text[i + 2]);
      // The low bit of the second byte and the six low bits of the third give the byte's low seven
      // bits. For example, ED B3 BF gives 0xFF and ED B2 80 gives 0x80.
      out.push_back(static_cast<char>(((second & 0x01) << 6) | (third & 0x3F) | 0x80));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void unescape_surrogate_bytes(foundation::Json& value) {
  if (value.is_string()) {
    std::string_view text = value.as_string();
    // A string with no 0xED byte cannot hold an escape, so it is not rebuilt.
    if (text.find('\xED') != std::string_view::npos) {
      value = foundation::Json(unescape_surrogate_bytes(text));
    }
  } else if (value.is_array()) {
    for (foundation::Json& item : value.as_array()) {
      unescape_surrogate_bytes(item);
    }
  } else if (value.is_object()) {
    for (auto& member : value.as_object()) {
      unescape_surrogate_bytes(member.second);
    }
  }
}

} // namespace vellumark::project
