#include "cloud/artifacts.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cloud/api.hpp"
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

// The deepest directory of `target` that exists already: the download waits there, on the file
// system the directory will be on, without creating any of it.
fs::path nearest_existing(fs::path target) {
  target = fs::absolute(target).lexically_normal();
  while (!target.empty() && !fs::is_directory(target) && target.has_relative_path()) {
    target = target.parent_path();
  }
  return target;
}

// The download as it arrives: removed unless it was moved into place.
class PartialDownload {
public:
  explicit PartialDownload(const fs::path& dir)
      : name_((dir / ".artifacts.zip.download-XXXXXX").string()) {
    fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      throw fs::filesystem_error("cannot create a file in", dir,
                                 std::error_code(errno, std::generic_category()));
    }
  }
  ~PartialDownload() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    if (!name_.empty()) {
      ::unlink(name_.c_str());
    }
  }
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Moves the complete file to `to`, with the mode a new file gets.
  void move_to(const fs::path& to) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0 || ::fsync(fd_) != 0 || ::close(fd_) != 0) {
      fd_ = -1;
      throw fs::filesystem_error("cannot write", to,
                                 std::error_code(errno, std::generic_category()));
    }
    fd_ = -1;
    if (::rename(name_.c_str(), to.c_str()) != 0) {
      if (errno != EXDEV) {
        throw fs::filesystem_error("cannot write", to,
                                   std::error_code(errno, std::generic_category()));
      }
      fs::copy_file(name_, to, fs::copy_options::overwrite_existing);
      ::unlink(name_.c_str());
    }
    name_.clear();
  }

private:
  std::string name_;
  int fd_ = -1;
};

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
  PartialDownload download(nearest_existing(target));
  foundation::HttpBodyFile file{[&download] { return download.fd(); }, download.name(),
                                limits.max_download_bytes};
  foundation::HttpResponse answer = artifact_id && !artifact_id->empty()
                                        ? client.get_artifacts(*artifact_id, file)
                                        : client.get_latest_artifacts(file);
  if (!answer_ok(answer)) {
    throw foundation::VellumarkError("Error downloading artifacts: " + client.masked(answer.body));
  }
  if (unzip) {
    check_archive(download.name(), limits.unpack);
  }
  fs::create_directories(target);
  const fs::path archive = target / ARTIFACTS_ARCHIVE;
  download.move_to(archive);
  if (unzip) {
    unpack_archive(archive, target, limits.unpack);
  }
  return target_filepath;
}

} // namespace vellumark::cloud
