// ci and slim-ci: registered with their full options; their runs need the CI and
// cloud subsystems.
#include "cli/handlers.hpp"
#include "foundation/error.hpp"

namespace vellumark::cli {
namespace {

[[noreturn]] void not_built(const char* command) {
  throw foundation::VellumarkError(std::string(command) +
                                   " is not available in this build: the CI automation and "
                                   "cloud client subsystems are not part of it yet");
}

} // namespace

void ci(const CiArgs&) {
  not_built("ci");
}
void slim_ci(const SlimCiArgs&) {
  not_built("slim-ci");
}

} // namespace vellumark::cli
