#include "foundation/signal_restore.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/termination_handlers.hpp"
#include "foundation/termination_hold.hpp"

namespace vellumark::foundation {

namespace {

// The handler can only read plain memory: each slot points at strings owned by a live
// registration, which never moves.
struct Slot {
  volatile sig_atomic_t used = 0;
  const char* path = nullptr;
  const char* temp_path = nullptr;
  const char* bytes = nullptr;
  size_t size = 0;
  mode_t mode = 0600;
  const char* backup_path = nullptr;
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

void write_back(const Slot& slot) {
  int fd = ::open(slot.temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, slot.mode);
  if (fd < 0) {
    return;
  }
  ::fchmod(fd, slot.mode);
  size_t done = 0;
  while (done < slot.size) {
    ssize_t n = ::write(fd, slot.bytes + done, slot.size - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ::close(fd);
      ::unlink(slot.temp_path);
      return;
    }
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  if (::rename(slot.temp_path, slot.path) == 0 && slot.backup_path != nullptr) {
    ::unlink(slot.backup_path);
  }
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
                                                     mode_t mode,
                                                     std::optional<std::string> backup_path)
    : path_(std::move(path)), temp_path_(path_ + ".vellumark-restore"), bytes_(std::move(bytes)),
      backup_path_(std::move(backup_path)) {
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
  slot.mode = mode;
  slot.backup_path = backup_path_ ? backup_path_->c_str() : nullptr;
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
