/*
 * Carries a dbt project's target directory to the cloud service and back as one zip archive.
 * save_artifacts runs docs generation, packs the target directory into the working directory with
 * pack_directory and uploads the archive through VellumarkCloudAPI. get_artifacts streams a
 * download into an IncomingFile, checks it with check_archive when unzipping, then commits it into
 * the target directory and unpacks it there. A failure reported by the tool or the service becomes
 * a VellumarkError.
 */
#include "cloud/artifacts.hpp"

#include "cloud/api.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/error.hpp"
#include "foundation/logger.hpp"

namespace vellumark::cloud {
namespace {

namespace fs = std::filesystem;

// The module's own logger, without an organisation.
foundation::Logger& logger() {
  // A function-local static, built on the first call and shared by both entry points, with an
  // empty organisation name.
  static foundation::Logger instance("");
  return instance;
}

// The deepest directory of `target` that exists already.
fs::path nearest_existing(fs::path target) {
  // Absolute and normalised so that parent_path climbs real components: a missing /data/x/y
  // becomes /data/x, then /data if /data/x is missing too.
  target = fs::absolute(target).lexically_normal();
  // Stops at the first existing directory, or at the root, where has_relative_path is false, so
  // the loop ends even when only the root exists.
  while (!target.empty() && !fs::is_directory(target) && target.has_relative_path()) {
    target = target.parent_path();
  }
  return target;
}

} // namespace

foundation::Json save_artifacts(const std::string& org, const std::string& ref,
                                const std::string& token, project::DBTProject& dbt_project) {
  // Runs first so the target directory holds freshly generated files before it is packed.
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
  // The archive stays in the working directory after the upload; the next call truncates and
  // rewrites it.
  fs::path archive = fs::current_path() / ARTIFACTS_ARCHIVE;
  // Links and special files inside the target directory are only logged, never fatal.
  for (const std::string& name : pack_directory(*dbt_project.target_path, archive)) {
    logger().info("[artifacts] not packed, not a regular file: " + name);
  }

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
                          const std::optional<std::string>& artifact_id, bool unzip,
                          const ArtifactLimits& limits) {
  VellumarkCloudAPI client(org, token);
  const fs::path target(target_filepath);
  // Waits beside the directory, on its file system, without creating any of it.
  IncomingFile download(nearest_existing(target), ARTIFACTS_ARCHIVE);
  // The lambda captures `download` by reference, so it must stay alive until the request returns;
  // the third field passes the download limit.
  foundation::HttpBodyFile file{[&download] { return download.fd(); }, download.name(),
                                limits.max_download_bytes};
  // An empty id counts as absent and fetches the latest archive.
  foundation::HttpResponse answer = artifact_id && !artifact_id->empty()
                                        ? client.get_artifacts(*artifact_id, file)
                                        : client.get_latest_artifacts(file);
  if (!answer_ok(answer)) {
    throw foundation::VellumarkError("Error downloading artifacts: " + client.masked(answer.body));
  }
  // Checked while the file still waits outside the target, so an archive beyond the limits never
  // reaches the directory.
  if (unzip) {
    check_archive(download.name(), limits.unpack);
  }
  // Created only after a download the service accepted and, with `unzip`, that passed the check.
  fs::create_directories(target);
  const fs::path archive = target / ARTIFACTS_ARCHIVE;
  // Replaces any earlier artifacts.zip there; from here on the destructor no longer unlinks the
  // file.
  download.commit_as(archive);
  if (unzip) {
    unpack_archive(archive, target, limits.unpack);
  }
  return target_filepath;
}

} // namespace vellumark::cloud
