// A thread's scratch vector for one walk: walks made over and over (searches, scope building)
// then allocate nothing. The vector is taken from the thread's spare and handed back at the end,
// so a nested walk takes an empty spare and stays correct.
#pragma once
#include <utility>
#include <vector>

namespace vellumark::sql {

template <class T> class Scratch {
public:
  explicit Scratch(std::vector<T>& spare) : spare_(spare), items(std::move(spare)) {
    items.clear();
  }
  ~Scratch() { spare_ = std::move(items); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

private:
  std::vector<T>& spare_;

public:
  std::vector<T> items;
};

} // namespace vellumark::sql
