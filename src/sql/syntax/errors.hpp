// The toolkit's two error kinds: text it does not accept, and failures of qualification and
// optimisation. Both carry one message and are told apart from each other and from other errors.
#pragma once
#include <stdexcept>
#include <string>

namespace vellumark::sql {

class SqlError : public std::runtime_error {
public:
  explicit SqlError(const std::string& message) : std::runtime_error(message) {}
};

class ParseError : public SqlError {
public:
  explicit ParseError(const std::string& message) : SqlError(message) {}
};

class OptimizeError : public SqlError {
public:
  explicit OptimizeError(const std::string& message) : SqlError(message) {}
};

} // namespace vellumark::sql
