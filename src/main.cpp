// Process entry: the command table of the cli library takes over.
#include "cli/app.hpp"

int main(int argc, char** argv) {
  return vellumark::cli::run_app(argc, argv, VELLUMARK_VERSION);
}
