// Standard Base64 decoding (RFC 4648 alphabet); white space is skipped, anything else outside
// the alphabet is rejected.
#pragma once
#include <string>
#include <string_view>

namespace vellumark::cli {

// Throws std::invalid_argument for text that is not Base64.
std::string base64_decode(std::string_view text);

} // namespace vellumark::cli
