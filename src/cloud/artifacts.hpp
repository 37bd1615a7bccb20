// Moving a main branch's dbt artifacts to and from the cloud service as one zip archive,
// "artifacts.zip".
#pragma once
#include <optional>
#include <string>

#include "foundation/json_value.hpp"
#include "project/project.hpp"

namespace vellumark::cloud {

inline constexpr const char* ARTIFACTS_ARCHIVE = "artifacts.zip";

// Generates the docs with compilation, packs the project's target directory into
// "artifacts.zip" in the working directory (left there) and uploads it with `ref`. Returns the
// service's JSON answer. A failed docs generation or an upload the service refuses throws: a
// refresh must never look successful when nothing usable was stored.
foundation::Json save_artifacts(const std::string& org, const std::string& ref,
                                const std::string& token, project::DBTProject& dbt_project);

// Downloads the archive `artifact_id` (the organisation's latest when absent or empty) into
// `target_filepath` as "artifacts.zip" and, with `unzip`, unpacks it there. The unpacked tree
// replaces the directory whole, so no file of an earlier download survives into this one; the
// directory is swapped in only once the archive has been unpacked completely. Returns
// `target_filepath` as given.
std::string get_artifacts(const std::string& token, const std::string& org,
                          const std::string& target_filepath,
                          const std::optional<std::string>& artifact_id = std::nullopt,
                          bool unzip = true);

} // namespace vellumark::cloud
