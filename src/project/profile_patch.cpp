#include "project/profile_patch.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/atomic_file.hpp"
#include "foundation/error.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/signal_restore.hpp"
#include "foundation/unique_fd.hpp"
#include "project/paths.hpp"
#include "project/project.hpp"
#include "project/yaml_mapping_editor.hpp"

namespace vellumark::project {

using foundation::Json;

namespace {

std::string lock_path_for(const std::string& profiles_yml) {
  return profiles_yml + ".vellumark.lock";
}

std::string backup_path_for(const std::string& profiles_yml) {
  return profiles_yml + ".vellumark.bak";
}

// The fingerprints of the patched bytes that this program wrote, one a line (nested patches add
// theirs): a leftover backup goes back only over a file that still holds one of them.
std::string fingerprints_path_for(const std::string& profiles_yml) {
  return profiles_yml + ".vellumark.patched";
}

// Size and FNV-1a: enough to tell the bytes written from a file someone has edited since.
std::string fingerprint(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash = (hash ^ c) * 1099511628211ull;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%zu-%016llx", bytes.size(),
                static_cast<unsigned long long>(hash));
  return text;
}

// Exclusive lock on the file beside profiles.yml; the kernel drops it when the process ends,
// however it ends. Answers no descriptor when `wait` is false and another process holds it.
foundation::UniqueFd take_lock(const std::string& profiles_yml, bool wait) {
  std::string path = lock_path_for(profiles_yml);
  while (true) {
    // Never through a link: one planted at the name would have us create or lock another file.
    foundation::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      throw std::filesystem::filesystem_error("cannot open the profile lock", path,
                                              std::error_code(errno, std::generic_category()));
    }
    while (::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
      if (errno == EINTR) {
        continue;
      }
      int error = errno;
      fd.reset();
      if (!wait && error == EWOULDBLOCK) {
        return {};
      }
      throw std::filesystem::filesystem_error("cannot lock the profile", path,
                                              std::error_code(error, std::generic_category()));
    }
    // The holder before us removed the file on release: a lock on it guards nothing.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return fd;
    }
  }
}

// Removed while still held, so that no one locks the old file after it is gone and no lock
// file stays behind.
void release_lock(const std::string& profiles_yml, foundation::UniqueFd& fd) {
  ::unlink(lock_path_for(profiles_yml).c_str());
  fd.reset();
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw std::filesystem::filesystem_error("cannot read", path,
                                            std::error_code(errno, std::generic_category()));
  }
  return info.st_mode & 07777;
}

// Only a plain file that this program or the profile's owner made counts as a leftover of ours:
// not a link, nor a file someone else put at the name.
bool own_leftover(const std::string& path, const std::string& profiles_yml) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  struct stat profile {};
  return info.st_uid == ::geteuid() ||
         (::stat(profiles_yml.c_str(), &profile) == 0 && info.st_uid == profile.st_uid);
}

bool leftover_present(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool still_patched(const std::string& profiles_yml) {
  const std::string fingerprints = fingerprints_path_for(profiles_yml);
  if (!path_exists(profiles_yml) || !own_leftover(fingerprints, profiles_yml)) {
    return false;
  }
  const std::string current = fingerprint(foundation::read_file(profiles_yml));
  const std::string known = foundation::read_file(fingerprints);
  std::size_t from = 0;
  while (from < known.size()) {
    std::size_t end = std::min(known.find('\n', from), known.size());
    if (std::string_view(known).substr(from, end - from) == current) {
      return true;
    }
    from = end + 1;
  }
  return false;
}

// With the lock held: a file that still holds the patched bytes gets the original back; one
// that does not was edited since the crash, and that edit wins over the stale backup, which is
// moved aside. Answers whether the original was put back.
bool settle_leftover_backup(const std::string& profiles_yml) {
  const std::string backup = backup_path_for(profiles_yml);
  bool restored = false;
  if (own_leftover(backup, profiles_yml) && still_patched(profiles_yml)) {
    foundation::rewrite_file(profiles_yml, foundation::read_file(backup));
    ::unlink(backup.c_str());
    restored = true;
  } else {
    const std::string aside = backup + "." + std::to_string(::time(nullptr));
    if (::rename(backup.c_str(), aside.c_str()) != 0) {
      throw std::filesystem::filesystem_error("cannot move aside", backup,
                                              std::error_code(errno, std::generic_category()));
    }
    std::fprintf(stderr,
                 "%s was changed after an interrupted run had patched it: keeping it as it is; "
                 "the backup from before that run is now %s\n",
                 profiles_yml.c_str(), aside.c_str());
  }
  ::unlink(fingerprints_path_for(profiles_yml).c_str());
  return restored;
}

// profiles.yml itself, not a symbolic link to it: the link stays a link.
std::string real_profiles_path(const std::string& dir) {
  std::string path = join_path(dir, "profiles.yml");
  std::error_code error;
  if (std::filesystem::is_symlink(path, error)) {
    return std::filesystem::canonical(path).string();
  }
  return path;
}

std::string key_text(const Json& value) {
  return value.is_string() ? value.str() : foundation::dumps(value);
}

const Json& lookup(const Json& mapping, const std::string& key) {
  const Json* value = mapping.is_object() ? mapping.find(key) : nullptr;
  if (value == nullptr) {
    throw YamlKeyError("'" + key + "'");
  }
  return *value;
}

} // namespace

bool repair_interrupted_profile_patch(const std::string& given_path, bool wait_for_lock) {
  // The backup and the lock lie beside the file itself, as the patch put them.
  std::string profiles_yml = given_path;
  std::error_code error;
  if (std::filesystem::is_symlink(given_path, error)) {
    if (auto resolved = std::filesystem::canonical(given_path, error); !error) {
      profiles_yml = resolved.string();
    }
  }
  if (!leftover_present(backup_path_for(profiles_yml))) {
    return false;
  }
  foundation::UniqueFd fd = take_lock(profiles_yml, wait_for_lock);
  if (!fd) {
    return false; // a live process is patching: its backup is no leftover
  }
  bool repaired = false;
  try {
    if (leftover_present(backup_path_for(profiles_yml))) {
      repaired = settle_leftover_backup(profiles_yml);
    }
  } catch (...) {
    release_lock(profiles_yml, fd);
    throw;
  }
  release_lock(profiles_yml, fd);
  return repaired;
}

struct ProfilePatchScope::State {
  std::string path;
  std::string original;
  mode_t mode = 0600;
  bool outermost = false;
  foundation::UniqueFd lock_fd;
  std::unique_ptr<foundation::SignalRestoreRegistration> registration;
  bool active = false;

  // Puts the original bytes back; the lock goes last, so that no other process sees a patched
  // file it could take for the original.
  void restore() {
    if (!active) {
      return;
    }
    foundation::rewrite_file(path, original);
    active = false;
    if (outermost) {
      ::unlink(backup_path_for(path).c_str());
      ::unlink(fingerprints_path_for(path).c_str());
    }
    registration.reset();
    release_lock();
  }

  void release_lock() {
    if (lock_fd) {
      project::release_lock(path, lock_fd);
    }
  }
};

ProfilePatchScope::ProfilePatchScope(DBTProject& project, const ProfilePatchTable& table)
    : state_(std::make_unique<State>()) {
  const DialectPatch* patch = table.find(project.dialect);
  if (patch == nullptr || patch->empty()) {
    return;
  }
  State& state = *state_;
  bool wrote_leftovers = false;
  state.path = real_profiles_path(project.get_profiles_dir());
  // A nested patch of the same file in this process holds the lock already; its outer scope
  // keeps the backup of the true original.
  state.outermost = !foundation::SignalRestoreRegistration::is_registered(state.path);
  if (state.outermost) {
    state.lock_fd = take_lock(state.path, true);
  }
  try {
    if (state.outermost && leftover_present(backup_path_for(state.path))) {
      settle_leftover_backup(state.path);
    }
    state.original = foundation::read_file(state.path);
    state.mode = mode_of(state.path);

    Json document = foundation::parse_yaml(state.original);
    project.get_project_yml_file();
    if (project.dbt_project_yml.is_null() ||
        (project.dbt_project_yml.is_object() && project.dbt_project_yml.empty())) {
      throw foundation::VellumarkError("No dbt project yml found");
    }
    std::string profile_name = key_text(lookup(project.dbt_project_yml, "profile"));
    std::string target_name = key_text(lookup(lookup(document, profile_name), "target"));
    Json output = lookup(lookup(lookup(document, profile_name), "outputs"), target_name);

    YamlMappingEditor editor(state.original, {profile_name, "outputs", target_name});
    for (const auto& [key, entry] : *patch) {
      std::string written = key;
      if (!output.contains(key) && !entry.add_if_missing && entry.alternative_keys) {
        for (const auto& alternative : *entry.alternative_keys) {
          if (output.contains(alternative)) {
            written = alternative;
            break;
          }
        }
      }
      // A target that lacks every name of the setting gets the key added: left out, dbt would
      // run in the target's own schema instead of the one asked for.
      editor.set(written, entry.value);
    }
    std::string patched = editor.result();

    const std::string fingerprints = fingerprints_path_for(state.path);
    std::string known = state.outermost ? "" : foundation::read_file(fingerprints);
    wrote_leftovers = state.outermost;
    foundation::write_own_file_atomically(fingerprints, known + fingerprint(patched) + "\n", 0600);
    std::vector<std::string> leftovers;
    if (state.outermost) {
      foundation::write_own_file_atomically(backup_path_for(state.path), state.original,
                                            state.mode & 0600);
      leftovers = {backup_path_for(state.path), fingerprints};
    }
    state.registration = std::make_unique<foundation::SignalRestoreRegistration>(
        state.path, state.original, std::move(leftovers));
    // As an editor writes it: owner, group, mode and hard links stay. A failed write leaves the
    // file as it was, with nothing to restore.
    foundation::rewrite_file(state.path, patched);
    state.active = true;
  } catch (...) {
    try {
      state.restore();
    } catch (...) {
      // The backup stays for the next start; the first error is the one to report.
    }
    if (wrote_leftovers && !state.active) {
      // The file was never patched: a backup left now would only be moved aside later.
      ::unlink(backup_path_for(state.path).c_str());
      ::unlink(fingerprints_path_for(state.path).c_str());
    }
    state.registration.reset();
    state.release_lock();
    throw;
  }
}

ProfilePatchScope::~ProfilePatchScope() {
  try {
    state_->restore();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Could not restore %s (its backup %s is kept for the next run): %s\n",
                 state_->path.c_str(), backup_path_for(state_->path).c_str(), error.what());
    state_->registration.reset();
    state_->release_lock();
  }
}

void ProfilePatchScope::finish() {
  state_->restore();
}

bool ProfilePatchScope::patched() const {
  return state_->active;
}

} // namespace vellumark::project
