// Loads a JSON file with load_json_file a few times and prints the best and median wall time
// and the peak resident size of this process. Usage: json_load_bench FILE [REPEATS=5]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/json.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: json_load_bench FILE [REPEATS=5]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  using Clock = std::chrono::steady_clock;
  std::vector<double> seconds;
  double destroy_seconds = 0;
  std::size_t nodes = 0;
  for (int i = 0; i < repeats; ++i) {
    auto start = Clock::now();
    auto manifest = std::make_unique<vellumark::foundation::Json>(
        vellumark::foundation::load_json_file(argv[1]));
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    // Touch the result so the load cannot be optimised away.
    const auto* found = manifest->find("nodes");
    nodes = found != nullptr ? found->size() : manifest->size();
    start = Clock::now();
    manifest.reset();
    destroy_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::sort(seconds.begin(), seconds.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("best_s=%.4f median_s=%.4f maxrss_kb=%ld nodes=%zu destroy_s=%.4f\n", seconds.front(),
              seconds[seconds.size() / 2], usage.ru_maxrss, nodes, destroy_seconds);
  return 0;
}
