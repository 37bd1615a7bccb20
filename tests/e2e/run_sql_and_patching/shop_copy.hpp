// The example project copied for one test, with the extra models that test needs.
#pragma once
#include <filesystem>
#include <initializer_list>

namespace vellumark::test {

// examples/shop copied to `project` without what dbt leaves behind (target, logs, installed
// packages), with `models` of tests/fixtures/run_sql_and_patching added to its models folder.
inline void copy_shop_with_models(const std::filesystem::path& project,
                                  std::initializer_list<const char*> models) {
  namespace fs = std::filesystem;
  const fs::path example = fs::path(VELLUMARK_SOURCE_DIR) / "examples" / "shop";
  fs::create_directories(project);
  for (const auto& entry : fs::directory_iterator(example)) {
    const auto name = entry.path().filename();
    if (name == "target" || name == "logs" || name == "dbt_packages")
      continue;
    fs::copy(entry.path(), project / name, fs::copy_options::recursive);
  }
  for (const char* model : models) {
    fs::copy_file(fs::path(VELLUMARK_FIXTURES_DIR) / "run_sql_and_patching" / model,
                  project / "models" / model);
  }
}

} // namespace vellumark::test
