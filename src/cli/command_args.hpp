// The typed values that the parser hands a command handler, looked up by parameter name.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dialect.hpp"
#include "foundation/error.hpp"

namespace vellumark::cli {

class CommandArgs {
public:
  struct Value {
    std::optional<std::string> text; // Text, OptionalText, Dialect, Version (as given)
    std::int64_t integer = 0;
    bool boolean = false;
    std::vector<std::string> list;
  };

  void set(std::string_view name, Value value) { values_[std::string(name)] = std::move(value); }
  bool has(std::string_view name) const { return values_.count(std::string(name)) > 0; }

  const std::string& text(std::string_view name) const;
  const std::optional<std::string>& optional_text(std::string_view name) const;
  std::int64_t integer(std::string_view name) const { return value(name).integer; }
  bool flag(std::string_view name) const { return value(name).boolean; }
  const std::vector<std::string>& list(std::string_view name) const { return value(name).list; }
  foundation::DBTDialect dialect(std::string_view name = "dialect") const {
    return foundation::parse_dbt_dialect(text(name));
  }
  foundation::DBTVersion version(std::string_view name = "version") const {
    return foundation::parse_dbt_version(text(name));
  }

  // The invocation context's extra words (pass-through commands), in command-line order.
  const std::vector<std::string>& extra_args() const { return extra_; }
  void set_extra_args(std::vector<std::string> extra) { extra_ = std::move(extra); }

private:
  const Value& value(std::string_view name) const;

  std::map<std::string, Value, std::less<>> values_;
  std::vector<std::string> extra_;
};

} // namespace vellumark::cli
