// Moving a main branch's dbt artifacts to and from the cloud service as one zip archive,
// "artifacts.zip".
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "cloud/zip_archive.hpp"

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

// What a download may be; the defaults hold any real target directory.
struct ArtifactLimits {
  std::uint64_t max_download_bytes = std::uint64_t{1} << 30;
  UnpackLimits unpack;
};

// Downloads the archive `artifact_id` (the organisation's latest when absent or empty) into
// `target_filepath` as "artifacts.zip" and, with `unzip`, unpacks it there: files of the
// archive replace their namesakes, other files of the directory stay. The answer streams to a
// file beside the directory and moves in only once it is complete (and, with `unzip`, a zip
// archive within `limits`), so a refused or broken download leaves the directory as it was.
// Returns `target_filepath` as given.
std::string get_artifacts(const std::string& token, const std::string& org,
                          const std::string& target_filepath,
                          const std::optional<std::string>& artifact_id = std::nullopt,
                          bool unzip = true, const ArtifactLimits& limits = {});

} // namespace vellumark::cloud
