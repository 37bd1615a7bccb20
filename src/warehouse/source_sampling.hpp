// Rows of a BigQuery project's sources, read into memory, one frame per source; with a row
// limit a large table is sampled instead of read whole. Other dialects get empty lists.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "project/project.hpp"
#include "warehouse/bq_client.hpp"

namespace vellumark::warehouse {

struct SamplingRequest {
  // Null or empty: every source of the manifest, in its order. Duplicates are fetched twice.
  std::optional<std::vector<std::string>> source_ids;
  std::optional<std::int64_t> limit; // rows per source; null or 0: whole tables, no counting
  std::optional<double> max_sampling_percent = 0.2; // a share, compared with limit / row count
};

// A source left out for want of a row count.
struct SkippedSource {
  std::string id;
  std::string reason;
};

struct SourceSamplingResult {
  std::vector<DataFrame> dfs;          // one per fetched source, in the order of the ids
  std::vector<TableAddress> relations; // aligned with dfs
  std::vector<SkippedSource> skipped;  // in the order of the ids
};

// Throws std::invalid_argument for a negative limit, and on a source without a relation name
// ("Could not get relation name for node <id>"), one that is not project.dataset.table, and any
// BigQuery failure outside the row counts. The connection it opens is closed on every way out.
SourceSamplingResult download(project::DBTProject& proj, const SamplingRequest& request = {});

} // namespace vellumark::warehouse
