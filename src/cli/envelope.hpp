// The command result envelope: the one JSON line that every answering command prints.
#pragma once
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"
#include "foundation/json_writer.hpp"

namespace vellumark::cli {

// {"success": ..., "stdout": ..., "stderr": ...} in this order.
foundation::Json make_envelope(bool success, foundation::Json stdout_payload,
                               std::string_view stderr_text);

// {"success": false, "stdout": "", "stderr": message}.
foundation::Json error_envelope(std::string_view message);

// One line, Python json.dumps defaults (", " and ": ", non-ASCII escaped), except that NaN and
// Infinity are written as null so that every reader can parse the line.
std::string encode_envelope(const foundation::Json& envelope);

// Writes the encoded text and a line feed on standard output in one write.
void write_line(const std::string& encoded);

inline void print_envelope(const foundation::Json& envelope) {
  write_line(encode_envelope(envelope));
}

// Prints the envelope that `answer` builds. An error raised while building or encoding it is
// answered with the error envelope instead; writing either is not protected.
void print_protected(const std::function<foundation::Json()>& answer);

// Writes a successful envelope's "stdout" payload in pieces (encode_envelope's rules).
using PayloadWriter = std::function<void(foundation::TextSink&)>;

// print_protected for an answer too large to build as one document: `prepare` does everything
// that can fail and returns the payload's writer, which then writes the successful envelope
// straight to standard output. An error in `prepare` is answered with the error envelope.
void print_streamed(const std::function<PayloadWriter()>& prepare);

// Appends `value` as encode_envelope writes it.
void append_encoded(foundation::TextSink& out, const foundation::Json& value);

} // namespace vellumark::cli
