// Classifier of dbt console output by the error headings dbt prints, and the envelope fix-up
// that moves dbt's error text from "stdout" to "stderr".
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

// What an operation answers before it becomes the command's envelope.
struct CommandOutcome {
  bool success = false;
  Json stdout_payload;
  std::string stderr_text;
};

class DBTError {
public:
  struct Marker {
    std::string_view name;
    std::string_view text;
  };
  // The order is the precedence of extract_dbt_error.
  static constexpr std::array<Marker, 4> MARKERS = {{
      {"RUNTIME", "Runtime Error"},
      {"COMPILATION", "Compilation Error"},
      {"DEPENDENCY", "Dependency Error"},
      {"DATABASE", "Database Error"},
  }};

  // Whether a marker occurs (exact case, anywhere). Absent, empty and non-text payloads have
  // none.
  static bool has_dbt_error(std::string_view text);
  static bool has_dbt_error(const Json& payload);
  static bool has_dbt_error(const std::string& text) {
    return has_dbt_error(std::string_view(text));
  }
  static bool has_dbt_error(const char* text) { return has_dbt_error(std::string_view(text)); }
  static bool has_dbt_error(const std::optional<std::string>& text) {
    return text && has_dbt_error(std::string_view(*text));
  }

  // The trimmed text after the first occurrence of the first marker in MARKERS order that
  // occurs; absent when none does (or the payload is absent, empty or not text).
  static std::optional<std::string> extract_dbt_error(std::string_view text);
  static std::optional<std::string> extract_dbt_error(const Json& payload);
  static std::optional<std::string> extract_dbt_error(const std::string& text) {
    return extract_dbt_error(std::string_view(text));
  }
  static std::optional<std::string> extract_dbt_error(const char* text) {
    return extract_dbt_error(std::string_view(text));
  }
  static std::optional<std::string> extract_dbt_error(const std::optional<std::string>& text) {
    if (!text)
      return std::nullopt;
    return extract_dbt_error(std::string_view(*text));
  }

  // A new {"success", "stdout", "stderr"} envelope. A failure with no stderr whose stdout holds
  // a marker gets "stdout" "" and "stderr" the extracted error; all else passes unchanged.
  static Json adj_dbt_output(bool success, const Json& stdout_payload, const Json& stderr_payload);
  static Json adj_dbt_output(const CommandOutcome& outcome) {
    return adj_dbt_output(outcome.success, outcome.stdout_payload, Json(outcome.stderr_text));
  }
};

} // namespace vellumark::foundation
