// Paths are bytes, the bridge protocol is JSON text. Bytes that are not UTF-8 travel the way
// Python's "surrogateescape" carries them: raw in our requests, decoded by the bridge into the
// lone surrogates U+DC80..U+DCFF, sent back as such and turned into the same bytes again here.
#pragma once
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace vellumark::project {

// `text` with each lone surrogate U+DC80..U+DCFF (in its three-byte form) replaced by the byte
// it escapes; everything else unchanged.
std::string unescape_surrogate_bytes(std::string_view text);

// The same for every text value of `value`, in place.
void unescape_surrogate_bytes(foundation::Json& value);

} // namespace vellumark::project
