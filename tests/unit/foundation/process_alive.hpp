// Whether a process still runs, for tests that watch processes end.
#pragma once
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vellumark::test {

// True while the process exists and is not a zombie (a reparented child may stay a zombie in
// a container without an init that reaps). One that ends while it is read counts as gone.
inline bool alive(pid_t pid) {
  std::string text;
  try {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    text.assign(std::istreambuf_iterator<char>(stat), {});
  } catch (const std::ios_base::failure&) {
    return false;
  }
  auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

} // namespace vellumark::test
