// Writing JSON values as YAML text: block style with the indentation mapping 2, sequence 4,
// offset 2, and scalars quoted only where a YAML reader needs it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

// How scalars are written.
enum class YamlStyle {
  // For profiles.yml, which dbt reads with a YAML 1.1 loader and then renders as Jinja: only
  // words stay plain, every other text is double-quoted, null is written out.
  Cautious,
  // For properties files that people read: texts stay plain wherever that reads back the same,
  // else single-quoted where possible; texts of several lines become literal blocks.
  Readable,
};

// `lead` ("key:" or "-") at column `indent`, then the value: on the same line when it fits
// there, else on the following lines (nested content at indent + 2).
void render_block_entry(std::vector<std::string>& lines, std::size_t indent, std::string_view lead,
                        const Json& value, YamlStyle style = YamlStyle::Readable);

// What follows "key:" on the key's own line (no leading blank; empty for a null value), and the
// lines below it, each a full line at its absolute indentation.
struct RenderedValue {
  std::string inline_text;
  std::vector<std::string> lines;
};
RenderedValue render_block_value(const Json& value, std::size_t key_indent,
                                 YamlStyle style = YamlStyle::Readable);

// One-line flow form, for entries inside "[...]" or "{...}".
std::string render_flow_value(const Json& value);

// A text as a YAML scalar: plain when that loads back as the same text, else quoted.
std::string render_text_scalar(std::string_view text, YamlStyle style = YamlStyle::Readable,
                               bool in_flow = false);

// A scalar in the cautious style that reads back as `value` under YAML 1.1 and 1.2 readers
// alike. With `literal_jinja`, text that dbt would render as Jinja is wrapped so that it stays
// the text.
std::string render_yaml_scalar(const Json& value, bool literal_jinja = false);

// The whole value in block style, cautious scalars.
std::string render_yaml_document(const Json& value);

} // namespace vellumark::foundation
