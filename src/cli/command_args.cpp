#include "cli/command_args.hpp"

#include <stdexcept>

namespace vellumark::cli {

const CommandArgs::Value& CommandArgs::value(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end()) {
    // A handler asking for a parameter its table row lacks is a programming error.
    throw std::logic_error("no parameter named " + std::string(name));
  }
  return it->second;
}

const std::string& CommandArgs::text(std::string_view name) const {
  const auto& v = value(name).text;
  if (!v)
    throw std::logic_error("parameter " + std::string(name) + " has no value");
  return *v;
}

const std::optional<std::string>& CommandArgs::optional_text(std::string_view name) const {
  return value(name).text;
}

} // namespace vellumark::cli
