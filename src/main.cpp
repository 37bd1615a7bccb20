// Process entry: the command table of the cli library takes over; the warehouse task pool
// starts this same binary again as one of its workers.
#include <cstring>

#include "cli/app.hpp"
#include "warehouse/worker.hpp"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], vellumark::warehouse::WORKER_FLAG) == 0)
    return vellumark::warehouse::run_worker();
  return vellumark::cli::run_app(argc, argv, VELLUMARK_VERSION);
}
