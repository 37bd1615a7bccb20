// Files whose earlier bytes must come back even when the process is ended by a termination
// signal (SIGINT, SIGTERM, SIGHUP): while a registration lives, a handler for those signals
// writes the bytes back, removes the files named to go with them (a backup), and then lets the
// signal end the process as it would have. The file keeps its owner, group and mode, and its
// inode when it has other hard links.
#pragma once
#include <string>
#include <vector>

namespace vellumark::foundation {

class SignalRestoreRegistration {
public:
  // For one path only the earliest live registration is written back by the handler: with
  // nested changes of one file that is the state from before all of them.
  // The bytes go to a new file of a name chosen here, created exclusively and never through a
  // link (another user may plant one beside the file), then renamed over `path`.
  SignalRestoreRegistration(std::string path, std::string bytes,
                            std::vector<std::string> remove_after);
  ~SignalRestoreRegistration();
  SignalRestoreRegistration(const SignalRestoreRegistration&) = delete;
  SignalRestoreRegistration& operator=(const SignalRestoreRegistration&) = delete;

  // Whether this process holds a live registration for the path.
  static bool is_registered(const std::string& path);

private:
  std::string path_;
  std::string temp_path_;
  std::string bytes_;
  std::vector<std::string> remove_after_;
  int slot_ = -1;
};

} // namespace vellumark::foundation
