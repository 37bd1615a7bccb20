// Files whose earlier bytes must come back even when the process is ended by a termination
// signal (SIGINT, SIGTERM, SIGHUP): while a registration lives, a handler for those signals
// writes the bytes back, removes the backup file, and then lets the signal end the process as it
// would have.
#pragma once
#include <optional>
#include <string>
#include <sys/types.h>

namespace vellumark::foundation {

class SignalRestoreRegistration {
public:
  // For one path only the earliest live registration is written back by the handler: with
  // nested changes of one file that is the state from before all of them.
  SignalRestoreRegistration(std::string path, std::string bytes, mode_t mode,
                            std::optional<std::string> backup_path);
  ~SignalRestoreRegistration();
  SignalRestoreRegistration(const SignalRestoreRegistration&) = delete;
  SignalRestoreRegistration& operator=(const SignalRestoreRegistration&) = delete;

  // Whether this process holds a live registration for the path.
  static bool is_registered(const std::string& path);

private:
  std::string path_;
  std::string temp_path_;
  std::string bytes_;
  std::optional<std::string> backup_path_;
  int slot_ = -1;
};

} // namespace vellumark::foundation
