/*
 * Searches dbt output for the marker texts in DBTError::MARKERS. has_dbt_error reports whether any
 * marker occurs. extract_dbt_error returns the trimmed text after the first marker found in
 * MARKERS order. adj_dbt_output combines the two to build the envelope. The Json overloads treat
 * non-text payloads as having no marker.
 */
#include "foundation/dbt_errors.hpp"

#include "foundation/strings.hpp"

namespace vellumark::foundation {

bool DBTError::has_dbt_error(std::string_view text) {
  for (const auto& marker : MARKERS) {
    if (text.find(marker.text) != std::string_view::npos)
      return true;
  }
  return false;
}

bool DBTError::has_dbt_error(const Json& payload) {
  return payload.is_string() && has_dbt_error(payload.as_string());
}

std::optional<std::string> DBTError::extract_dbt_error(std::string_view text) {
  for (const auto& marker : MARKERS) {
    if (text.find(marker.text) != std::string_view::npos) {
      // Precedence follows MARKERS, not the position in the text. With "Database Error … Runtime
      // Error", the text after "Runtime Error" is returned.
      return strip_whitespace(get_text_after(text, marker.text));
    }
  }
  return std::nullopt;
}

std::optional<std::string> DBTError::extract_dbt_error(const Json& payload) {
  if (!payload.is_string())
    return std::nullopt;
  return extract_dbt_error(payload.as_string());
}

Json DBTError::adj_dbt_output(bool success, const Json& stdout_payload,
                              const Json& stderr_payload) {
  // Both a null stderr and an empty string count as having no stderr.
  const bool no_stderr =
      stderr_payload.is_null() || (stderr_payload.is_string() && stderr_payload.empty());
  Json envelope = Json::object();
  envelope.set("success", success);
  if (!success && no_stderr && has_dbt_error(stdout_payload)) {
    envelope.set("stdout", "");
    // The optional holds a value here, because has_dbt_error just found a marker in this same
    // payload.
    envelope.set("stderr", *extract_dbt_error(stdout_payload));
  } else {
    envelope.set("stdout", stdout_payload);
    envelope.set("stderr", stderr_payload);
  }
  return envelope;
}

} // namespace vellumark::foundation
