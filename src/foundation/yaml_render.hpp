// Writing JSON values as YAML text that a properties file can hold: block style with the
// indentation mapping 2, sequence 4, offset 2, and scalars quoted only where YAML needs it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

// `lead` ("key:" or "-") at column `indent`, then the value: on the same line when it fits
// there, else on the following lines (nested content at indent + 2).
void render_block_entry(std::vector<std::string>& lines, std::size_t indent, std::string_view lead,
                        const foundation::Json& value);

// What follows "key:" on the key's own line (no leading blank; empty for a null value), and the
// lines below it, each a full line at its absolute indentation.
struct RenderedValue {
  std::string inline_text;
  std::vector<std::string> lines;
};
RenderedValue render_block_value(const foundation::Json& value, std::size_t key_indent);

// One-line flow form, for entries inside "[...]" or "{...}".
std::string render_flow_value(const foundation::Json& value);

// A text as a YAML scalar: plain when that loads back as the same text, else quoted.
std::string render_text_scalar(std::string_view text, bool in_flow = false);

} // namespace vellumark::foundation
