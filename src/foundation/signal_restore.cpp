#include "foundation/signal_restore.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/termination_handlers.hpp"
#include "foundation/termination_hold.hpp"
#include "foundation/unique_fd.hpp"

namespace vellumark::foundation {

namespace {

// The handler can only read plain memory: each slot points at strings owned by a live
// registration, which never moves.
constexpr int MAX_REMOVED = 4;
struct Slot {
  volatile sig_atomic_t used = 0;
  const char* path = nullptr;
  const char* temp_path = nullptr;
  const char* bytes = nullptr;
  size_t size = 0;
  const char* remove_after[MAX_REMOVED] = {};
};

constexpr int SLOT_COUNT = 32;

// Process-wide by nature: a signal handler has no other way to reach the files.
std::array<Slot, SLOT_COUNT> slots;
int live_count = 0;

bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

bool write_bytes(int fd, const Slot& slot) {
  size_t done = 0;
  while (done < slot.size) {
    ssize_t n = ::write(fd, slot.bytes + done, slot.size - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0;
}

// A file with other hard links is written in place: a rename would part it from them.
bool write_in_place(const Slot& slot) {
  const UniqueFd file(::open(slot.path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) {
    return false;
  }
  const int fd = file.get();
  return write_bytes(fd, slot) && ::ftruncate(fd, static_cast<off_t>(slot.size)) == 0;
}

// A new file that nobody could have planted a link at, given the owner, group and mode of the
// file it replaces, then renamed over it.
bool write_and_rename(const Slot& slot, const struct stat* current) {
  UniqueFd file(::open(slot.temp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) {
    return false;
  }
  if (current != nullptr) {
    (void)::fchown(file.get(), current->st_uid, current->st_gid);
    (void)::fchmod(file.get(), current->st_mode & 07777);
  }
  const bool written = write_bytes(file.get(), slot);
  file.reset(); // before the rename
  if (!written || ::rename(slot.temp_path, slot.path) != 0) {
    ::unlink(slot.temp_path);
    return false;
  }
  return true;
}

void write_back(const Slot& slot) {
  struct stat current {};
  bool exists = ::lstat(slot.path, &current) == 0 && S_ISREG(current.st_mode);
  bool done = exists && current.st_nlink > 1 ? write_in_place(slot)
                                             : write_and_rename(slot, exists ? &current : nullptr);
  if (!done) {
    return; // the backup stays for the next start
  }
  for (const char* leftover : slot.remove_after) {
    if (leftover != nullptr) {
      ::unlink(leftover);
    }
  }
}

// Unpredictable, so that no one can have a link waiting at the name.
std::string restore_name_for(const std::string& path) {
  std::random_device random;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".vellumark-restore-%ld-%08x%08x",
                static_cast<long>(::getpid()), random(), random());
  return path + suffix;
}

void restore_all_and_reraise(int sig);
TerminationHandlers handlers(restore_all_and_reraise);

void restore_all_and_reraise(int sig) {
  for (int i = 0; i < SLOT_COUNT; ++i) {
    if (!slots[i].used) {
      continue;
    }
    bool outermost = true;
    for (int j = 0; j < i; ++j) {
      if (slots[j].used && same_text(slots[j].path, slots[i].path)) {
        outermost = false;
        break;
      }
    }
    if (outermost) {
      write_back(slots[i]);
    }
  }
  handlers.pass_on(sig);
}

} // namespace

SignalRestoreRegistration::SignalRestoreRegistration(std::string path, std::string bytes,
                                                     std::vector<std::string> remove_after)
    : path_(std::move(path)), temp_path_(restore_name_for(path_)), bytes_(std::move(bytes)),
      remove_after_(std::move(remove_after)) {
  if (remove_after_.size() > MAX_REMOVED) {
    throw std::invalid_argument("Too many files to remove after a restore");
  }
  // The handler must never see a slot half filled or half emptied.
  TerminationHold block;
  for (int i = 0; i < SLOT_COUNT; ++i) {
    if (!slots[i].used) {
      slot_ = i;
      break;
    }
  }
  if (slot_ < 0) {
    throw std::runtime_error("Too many temporary file changes at once");
  }
  Slot& slot = slots[slot_];
  slot.path = path_.c_str();
  slot.temp_path = temp_path_.c_str();
  slot.bytes = bytes_.data();
  slot.size = bytes_.size();
  for (int i = 0; i < MAX_REMOVED; ++i) {
    slot.remove_after[i] =
        i < static_cast<int>(remove_after_.size()) ? remove_after_[i].c_str() : nullptr;
  }
  slot.used = 1;
  if (live_count++ == 0) {
    handlers.install();
  }
}

SignalRestoreRegistration::~SignalRestoreRegistration() {
  TerminationHold block;
  slots[slot_].used = 0;
  if (--live_count == 0) {
    handlers.uninstall();
  }
}

bool SignalRestoreRegistration::is_registered(const std::string& path) {
  TerminationHold block;
  for (const Slot& slot : slots) {
    if (slot.used && path == slot.path) {
      return true;
    }
  }
  return false;
}

} // namespace vellumark::foundation
