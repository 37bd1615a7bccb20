// dbt unique ids begin with their resource type ("model.pkg.orders", "source.pkg.raw.orders"):
// the few prefixes that decide what the model graph keeps and where a record is looked up.
#pragma once
#include <string>
#include <string_view>

namespace vellumark::project {

inline constexpr std::string_view MODEL_ID_PREFIX = "model.";
inline constexpr std::string_view SOURCE_ID_PREFIX = "source.";
inline constexpr std::string_view SEED_ID_PREFIX = "seed.";
inline constexpr std::string_view TEST_ID_PREFIX = "test.";

inline bool is_model_id(std::string_view id) {
  return id.starts_with(MODEL_ID_PREFIX);
}
inline bool is_source_id(std::string_view id) {
  return id.starts_with(SOURCE_ID_PREFIX);
}
// Sources and seeds: the nodes a selection can leave out because no SQL of ours makes them.
inline bool is_source_or_seed_id(std::string_view id) {
  return is_source_id(id) || id.starts_with(SEED_ID_PREFIX);
}

// The name that selects a node with dbt's "-s": the text after the last "." ("orders" of
// model.pkg.orders), but for a test the part after its package, since a generic test's id ends
// in a hash (not_null_x of test.pkg.not_null_x.c5af1ff4b1).
inline std::string selector_name(std::string_view id) {
  if (id.starts_with(TEST_ID_PREFIX)) {
    std::string_view rest = id.substr(TEST_ID_PREFIX.size());
    if (std::size_t dot = rest.find('.'); dot != std::string_view::npos) {
      rest.remove_prefix(dot + 1);
      return std::string(rest.substr(0, rest.find('.')));
    }
  }
  std::size_t dot = id.rfind('.');
  return std::string(dot == std::string_view::npos ? id : id.substr(dot + 1));
}

} // namespace vellumark::project
