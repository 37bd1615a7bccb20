// Opening a project and building its model graph, and a parse through the project model.
// Usage: project_open_bench open PROJECT_DIR [REPEATS=5]   prints one time in ms per repeat
//        project_open_bench parse PROJECT_DIR              runs one dbt parse (dbt 1.7)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "project/project.hpp"

namespace vp = vellumark::project;
using vellumark::foundation::DBTDialect;
using vellumark::foundation::DBTVersion;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s open|parse PROJECT_DIR [REPEATS]\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  std::string dir = argv[2];
  if (mode == "parse") {
    vp::DBTProject project(dir, DBTDialect::DUCKDB, DBTVersion::v1_7);
    vp::ToolResult result = project.dbt_parse();
    if (!result.success) {
      std::fprintf(stderr, "%s%s", result.out.c_str(), result.err.c_str());
      return 1;
    }
    return 0;
  }
  int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    vp::DBTProject project(dir, DBTDialect::DUCKDB, DBTVersion::v1_7, std::nullopt, std::nullopt,
                           true);
    project.build_model_graph();
    auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.1f %zu\n", std::chrono::duration<double, std::milli>(elapsed).count(),
                project.model_graph->number_of_nodes());
  }
  return 0;
}
