// A thread's scratch vector for one walk: walks made over and over (searches, scope building)
// then allocate nothing. The vector is taken from the thread's spare and handed back at the end,
// so a nested walk takes an empty spare and stays correct.
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

namespace vellumark::sql {

template <class T> class Scratch {
public:
  Scratch() : items(std::move(spare())) { items.clear(); }
  ~Scratch() { spare() = std::move(items); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::vector<T> items;

private:
  static std::vector<T>& spare() {
    thread_local std::vector<T> vector;
    return vector;
  }
};

// Breadth-first from `root` in one queue: `expand(item, queue)` visits an item and queues what
// follows it, so a level's items come in order before the next level's.
template <class T, class Expand> void breadth_first(T root, Expand&& expand) {
  Scratch<T> scratch;
  std::vector<T>& queue = scratch.items;
  queue.push_back(std::move(root));
  for (std::size_t at = 0; at < queue.size(); ++at)
    expand(T(queue[at]), queue); // a copy: the pushes of `expand` may move the queue
}

} // namespace vellumark::sql
