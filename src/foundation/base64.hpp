// Standard Base64 (RFC 4648 alphabet). Decoding skips white space and rejects anything else
// outside the alphabet.
#pragma once
#include <string>
#include <string_view>

namespace vellumark::foundation {

// Throws std::invalid_argument for text that is not Base64.
std::string base64_decode(std::string_view text);

// Padded encoding; the program only decodes, the tests build their input with it.
std::string base64_encode(std::string_view bytes);

} // namespace vellumark::foundation
