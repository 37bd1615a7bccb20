// dbt unique ids begin with their resource type ("model.pkg.orders", "source.pkg.raw.orders"):
// the few prefixes that decide what the model graph keeps and where a record is looked up.
#pragma once
#include <string_view>

namespace vellumark::project {

inline constexpr std::string_view MODEL_ID_PREFIX = "model.";
inline constexpr std::string_view SOURCE_ID_PREFIX = "source.";
inline constexpr std::string_view SEED_ID_PREFIX = "seed.";

inline bool is_model_id(std::string_view id) { return id.starts_with(MODEL_ID_PREFIX); }
inline bool is_source_id(std::string_view id) { return id.starts_with(SOURCE_ID_PREFIX); }
// Sources and seeds: the nodes a selection can leave out because no SQL of ours makes them.
inline bool is_source_or_seed_id(std::string_view id) {
  return is_source_id(id) || id.starts_with(SEED_ID_PREFIX);
}

} // namespace vellumark::project
