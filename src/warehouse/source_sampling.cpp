/*
 * Downloads rows of BigQuery sources for sampling. download resolves each source to a
 * project.dataset.table address and reads its metadata. When a row limit is set, it divides the
 * limit by the table's row count from the region's table-storage view to choose a clause, then
 * fetches a frame. RowCounts caches one storage query per project and region for the whole call,
 * and ConnectionCloser keeps the dbt connection open across every fetch and closes it on any exit.
 * Sources that cannot be counted are listed as skipped with a reason; other failures end the call.
 */
#include "warehouse/source_sampling.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>

#include "foundation/error.hpp"
#include "foundation/python_text.hpp"
#include "foundation/strings.hpp"
#include "warehouse/sampling_clause.hpp"

namespace vellumark::warehouse {

using foundation::Json;
using project::DBTProject;

namespace {

std::vector<std::string> ids_to_fetch(DBTProject& proj,
                                      const std::optional<std::vector<std::string>>& given) {
  // An empty list is treated like none: every source in the manifest is fetched.
  if (given && !given->empty())
    return *given;
  proj.mount_manifest();
  std::vector<std::string> ids;
  if (const Json* sources = proj.manifest ? proj.manifest->find("sources") : nullptr;
      sources && sources->is_object()) {
    for (const auto& [id, node] : sources->as_object())
      ids.push_back(id);
  }
  return ids;
}

// Back-quotes are dropped and the rest split at every dot, as dbt writes BigQuery relations.
TableAddress address_of(DBTProject& proj, const std::string& id) {
  std::optional<std::string> name = proj.get_relation_name(id);
  if (!name || name->empty())
    throw foundation::VellumarkError("Could not get relation name for node " + id);
  // Worked: "`p`.`d`.`t`" becomes p, d and t; a part holding a dot of its own yields more than
  // three parts and is refused.
  std::string bare = *name;
  std::erase(bare, '`');
  const std::vector<std::string> parts = foundation::split_text(bare, '.');
  if (parts.size() != 3)
    throw foundation::VellumarkError("Relation name " + *name + " of node " + id +
                                     " is not project.dataset.table");
  return {parts[0], parts[1], parts[2]};
}

std::string dotted(const TableAddress& table) {
  return table.project_id + "." + table.dataset_id + "." + table.table_id;
}

// The table-storage rows of each (project, region) pair, read once per call on first need.
// A table is counted in its own project and in the region of its location; without a known
// location both multi-regions are read, US first.
class RowCounts {
public:
  explicit RowCounts(DBTProject& proj) : proj_(proj) {}

  // The row count, or why there is none.
  std::variant<std::int64_t, std::string> count(const TableAddress& table,
                                                const std::optional<std::string>& location) {
    std::vector<std::string> regions = {"region-us", "region-eu"};
    // A known location such as "US" narrows the search to "region-us".
    if (location)
      regions = {"region-" + foundation::unicode_lower(*location)};
    std::vector<const Json*> found;
    for (const std::string& region : regions) {
      const DataFrame& frame = rows_of(table.project_id, region);
      const std::size_t dataset = column(frame, "dataset_id");
      const std::size_t name = column(frame, "table_id");
      const std::size_t total = column(frame, "total_rows");
      for (const Json& row : frame.rows.as_array()) {
        if (row.at(dataset) != Json(table.dataset_id) || row.at(name) != Json(table.table_id))
          continue;
        // A row with any null value is ignored, so a table whose count is null counts as missing.
        bool complete = true;
        for (const Json& value : row.as_array())
          complete = complete && !value.is_null();
        if (complete)
          found.push_back(&row.at(total));
      }
    }
    std::string where;
    for (const std::string& region : regions)
      where += (where.empty() ? "" : ", ") + region;
    if (found.empty())
      return "no row count for " + dotted(table) + " in " + where;
    // Without a location, a table found in both multi-regions is reported as ambiguous rather than
    // guessed.
    if (found.size() > 1)
      return "more than one row count for " + dotted(table) + " in " + where;
    const Json& value = *found.front();
    std::int64_t rows = 0;
    // Whole doubles below 9e18 are accepted, which keeps the cast within the int64 range.
    if (value.is_int())
      rows = value.as_int();
    else if (value.is_double() && std::trunc(value.as_double()) == value.as_double() &&
             std::abs(value.as_double()) < 9e18)
      rows = static_cast<std::int64_t>(value.as_double());
    else
      return "the row count of " + dotted(table) + " is not a whole number";
    // Zero is refused because the count becomes the divisor of the sampling share.
    if (rows == 0)
      return "the row count of " + dotted(table) + " is 0";
    return rows;
  }

private:
  // Map nodes do not move on insert, so the returned reference stays valid for as long as the
  // object lives.
  const DataFrame& rows_of(const std::string& project_id, const std::string& region) {
    auto key = std::make_pair(project_id, region);
    auto it = frames_.find(key);
    if (it == frames_.end())
      it = frames_.emplace(key, bq_query_frame(proj_, row_count_query(project_id, region))).first;
    return it->second;
  }

  static std::size_t column(const DataFrame& frame, const std::string& name) {
    for (std::size_t i = 0; i < frame.columns.size(); ++i) {
      if (frame.columns[i] == name)
        return i;
    }
    throw foundation::VellumarkError("BigQuery's table storage answered without " + name);
  }

  DBTProject& proj_;
  std::map<std::pair<std::string, std::string>, DataFrame> frames_;
};

class ConnectionCloser {
public:
  explicit ConnectionCloser(DBTProject& proj) : proj_(proj) {}
  // Closing runs on every exit from download once the connection is open, including a throw; the
  // destructor must not let an exception escape.
  ~ConnectionCloser() {
    try {
      proj_.close_dbt_connection();
    } catch (...) {
      // A bridge that is gone took the connection with it.
    }
  }
  ConnectionCloser(const ConnectionCloser&) = delete;
  ConnectionCloser& operator=(const ConnectionCloser&) = delete;

private:
  DBTProject& proj_;
};

DataFrame fetch(DBTProject& proj, const TableAddress& table, const TableMetadata& metadata,
                const std::string& clause, std::int64_t limit) {
  const bool is_view = metadata.type() == "VIEW";
  // A table read whole is read by bq_list_rows from its metadata rather than by a query; a view is
  // always queried.
  if (clause.empty() && !is_view)
    return bq_list_rows(proj, metadata);
  auto query = [&](const std::string& ending) {
    return bq_query_frame(
        proj, sampling_fetch_query(table.project_id, table.dataset_id, table.table_id, ending));
  };
  DataFrame frame = query(clause);
  // A sample reads whole storage blocks and may pick none: the limit still gives rows.
  if (frame.rows.empty() && clause.starts_with("TABLESAMPLE"))
    frame = query("limit " + std::to_string(limit));
  return frame;
}

} // namespace

SourceSamplingResult download(DBTProject& proj, const SamplingRequest& request) {
  // Checked before the manifest is read or a connection is opened.
  if (request.limit && *request.limit < 0)
    throw std::invalid_argument("The row limit must not be negative: " +
                                std::to_string(*request.limit));
  const std::vector<std::string> ids = ids_to_fetch(proj, request.source_ids);
  SourceSamplingResult result;
  // Other dialects still resolve the ids, then get an empty result.
  if (proj.dialect != foundation::DBTDialect::BIGQUERY)
    return result;

  proj.get_dbt_connection();
  ConnectionCloser closer(proj);
  const bool limited = request.limit && *request.limit != 0;
  const SamplingLimits limits{request.limit, request.max_sampling_percent};
  RowCounts counts(proj);
  for (const std::string& id : ids) {
    // A source without a usable relation name ends the whole download rather than being skipped.
    TableAddress table = address_of(proj, id);
    std::unique_ptr<TableMetadata> metadata;
    try {
      metadata = bq_table_metadata(proj, table);
    } catch (const project::BridgeError& error) {
      // Without its metadata a table cannot be counted; read whole, it is a failure.
      if (!limited || error.kind() != "error")
        throw;
      result.skipped.push_back(
          {id, "no table metadata for " + dotted(table) + ": " + error.what()});
      continue;
    }
    double share = 0;
    // Worked: a limit of 100 on 1000 counted rows gives a share of 0.1; with no limit the share
    // stays 0 and sampling_clause returns no clause, so the table is read whole.
    if (limited) {
      auto count = counts.count(table, metadata->location());
      if (const std::string* reason = std::get_if<std::string>(&count)) {
        result.skipped.push_back({id, *reason});
        continue;
      }
      share =
          static_cast<double>(*request.limit) / static_cast<double>(std::get<std::int64_t>(count));
    }
    const std::string clause = sampling_clause(limits, share, metadata->type() == "VIEW");
    // dfs and relations grow together, so equal positions describe the same source; skipped
    // sources appear in neither.
    result.dfs.push_back(fetch(proj, table, *metadata, clause, request.limit.value_or(0)));
    result.relations.push_back(std::move(table));
  }
  return result;
}

} // namespace vellumark::warehouse
