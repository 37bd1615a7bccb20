#include "warehouse/temporary_files.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "foundation/atomic_file.hpp"
#include "foundation/termination_handlers.hpp"
#include "foundation/termination_hold.hpp"

namespace vellumark::warehouse {

namespace {

// The handler can only read plain memory: each slot points at strings owned by a live file.
struct Slot {
  volatile sig_atomic_t used = 0;
  const char* paths[3] = {nullptr, nullptr, nullptr};
};

constexpr int SLOT_COUNT = 16;

// Process-wide by nature: a signal handler has no other way to reach the files.
std::array<Slot, SLOT_COUNT> slots;
int live_count = 0;

void remove_all_and_reraise(int sig);
foundation::TerminationHandlers handlers(remove_all_and_reraise);

void remove_all_and_reraise(int sig) {
  for (auto& slot : slots) {
    if (!slot.used)
      continue;
    for (const char* path : slot.paths) {
      if (path != nullptr && *path != '\0')
        ::unlink(path);
    }
  }
  handlers.pass_on(sig);
}

std::string temp_name_for(const std::string& path) {
  std::filesystem::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + ".tmp")).string();
}

} // namespace

ExclusiveTempFile::ExclusiveTempFile(std::string path, const std::string& text,
                                     std::string companion)
    : path_(std::move(path)), companion_(std::move(companion)), temp_(temp_name_for(path_)) {
  const std::string& temp = temp_;
  fd_.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd_)
    throw std::system_error(errno, std::generic_category(), "cannot create " + temp);
  ::flock(fd_.get(), LOCK_EX);
  {
    // The handler must never see a slot half filled.
    foundation::TerminationHold block;
    for (int i = 0; i < SLOT_COUNT; ++i) {
      if (!slots[i].used) {
        slot_ = i;
        break;
      }
    }
    if (slot_ >= 0) {
      if (live_count++ == 0)
        handlers.install();
      slots[slot_].paths[0] = path_.c_str();
      slots[slot_].paths[1] = companion_.c_str();
      slots[slot_].paths[2] = temp_.c_str();
      slots[slot_].used = 1;
    }
  }
  auto fail = [&](int error, const std::string& what) {
    ::unlink(temp.c_str());
    fd_.reset();
    unregister();
    throw std::system_error(error, std::generic_category(), what);
  };
  if (slot_ < 0)
    fail(EMFILE, "too many macro files at once");
  try {
    foundation::write_all(fd_.get(), text, temp);
  } catch (const std::system_error& error) {
    fail(error.code().value(), error.what());
  }
  // link, unlike rename, never replaces a file that is already there.
  if (::link(temp.c_str(), path_.c_str()) != 0)
    fail(errno, "cannot create " + path_);
  ::unlink(temp.c_str());
}

ExclusiveTempFile::~ExclusiveTempFile() {
  if (fd_) {
    // Removed while still locked, so that no sweeper takes a live file for a stale one.
    ::unlink(path_.c_str());
    if (!companion_.empty())
      ::unlink(companion_.c_str());
    fd_.reset();
  }
  unregister();
}

void ExclusiveTempFile::unregister() {
  if (slot_ >= 0) {
    foundation::TerminationHold block;
    slots[slot_].used = 0;
    slot_ = -1;
    if (--live_count == 0)
      handlers.uninstall();
  }
}

} // namespace vellumark::warehouse
