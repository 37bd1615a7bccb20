// The one exception type for failures of a whole operation; its message is shown to the caller
// as it stands.
#pragma once
#include <stdexcept>
#include <string>

namespace vellumark::foundation {

class VellumarkError : public std::runtime_error {
public:
  explicit VellumarkError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vellumark::foundation
