// ci: registered with its full options; its run needs the CI bot's slim CI step, not built yet.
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

} // namespace vellumark::cli
