#include "cloud/artifacts.hpp"

#include <stdlib.h>

#include "cloud/api.hpp"
#include "cloud/zip_archive.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/error.hpp"
#include "foundation/logger.hpp"

namespace vellumark::cloud {
namespace {

namespace fs = std::filesystem;

// The module's own logger, without an organisation.
foundation::Logger& logger() {
  static foundation::Logger instance("");
  return instance;
}

// A new, empty directory beside `target`, on the same file system so it can be renamed in.
fs::path sibling_directory(const fs::path& target, const std::string& purpose) {
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + "." +
                                                 purpose + "-XXXXXX"))
                            .string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw fs::filesystem_error("cannot create a directory beside", target,
                               std::error_code(errno, std::generic_category()));
  }
  return pattern;
}

// Removes a directory when the scope ends, unless it was released.
class DirectoryGuard {
public:
  explicit DirectoryGuard(fs::path path) : path_(std::move(path)) {}
  ~DirectoryGuard() {
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;
  void release() { path_.clear(); }

private:
  fs::path path_;
};

void unpack_fresh(const std::string& body, const fs::path& target_filepath) {
  fs::path target = fs::absolute(target_filepath).lexically_normal();
  if (!target.has_filename()) {
    target = target.parent_path();
  }
  fs::create_directories(target.parent_path());
  if (fs::exists(target) && !fs::is_directory(target)) {
    throw fs::filesystem_error("not a directory", target,
                               std::make_error_code(std::errc::not_a_directory));
  }
  fs::path incoming = sibling_directory(target, "incoming");
  DirectoryGuard incoming_guard(incoming);
  foundation::write_file_atomically(incoming / ARTIFACTS_ARCHIVE, body);
  unpack_archive(incoming / ARTIFACTS_ARCHIVE, incoming);

  if (fs::exists(target)) {
    fs::path stale = sibling_directory(target, "stale");
    DirectoryGuard stale_guard(stale);
    fs::rename(target, stale / "previous");
    try {
      fs::rename(incoming, target);
    } catch (...) {
      fs::rename(stale / "previous", target);
      throw;
    }
  } else {
    fs::rename(incoming, target);
  }
  incoming_guard.release();
}

} // namespace

foundation::Json save_artifacts(const std::string& org, const std::string& ref,
                                const std::string& token, project::DBTProject& dbt_project) {
  project::ToolResult docs = dbt_project.dbt_docs_generate(true);
  if (!docs.success) {
    logger().error("❌ dbt docs generate failed");
    logger().info(docs.out);
    logger().error(docs.err);
    throw foundation::VellumarkError("dbt docs generate failed");
  }
  logger().info("[artifacts] zipping artifacts...");
  if (!dbt_project.target_path) {
    throw foundation::VellumarkError("The project has no target directory to upload");
  }
  fs::path archive = fs::current_path() / ARTIFACTS_ARCHIVE;
  pack_directory(*dbt_project.target_path, archive);

  VellumarkCloudAPI client(org, token);
  logger().info("[artifacts] saving artifacts...");
  foundation::HttpResponse answer = client.upload_artifacts(ref, archive);
  if (!answer_ok(answer)) {
    throw foundation::VellumarkError("Error uploading artifacts (HTTP " +
                                     std::to_string(answer.status) +
                                     "): " + client.masked(answer.body));
  }
  return answer.json();
}

std::string get_artifacts(const std::string& token, const std::string& org,
                          const std::string& target_filepath,
                          const std::optional<std::string>& artifact_id, bool unzip) {
  VellumarkCloudAPI client(org, token);
  foundation::HttpResponse answer = artifact_id && !artifact_id->empty()
                                        ? client.get_artifacts(*artifact_id)
                                        : client.get_latest_artifacts();
  if (!answer_ok(answer)) {
    throw foundation::VellumarkError("Error downloading artifacts: " + client.masked(answer.body));
  }
  if (unzip) {
    unpack_fresh(answer.body, target_filepath);
  } else {
    fs::create_directories(target_filepath);
    foundation::write_file_atomically(fs::path(target_filepath) / ARTIFACTS_ARCHIVE, answer.body);
  }
  return target_filepath;
}

} // namespace vellumark::cloud
