// The descriptor owner: each descriptor closed once, at the moment its owner says.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "foundation/unique_fd.hpp"

namespace vellumark::foundation {
namespace {

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

int open_null() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return fd;
}

TEST(UniqueFd, ClosesOnceAtTheMomentItsOwnerSays) {
  struct Case {
    std::string name;
    // Works on an owner of `fd`; answers the descriptor that must still be open afterwards
    // (to be closed by the test), or -1.
    std::function<int(UniqueFd& owner, int fd)> act;
    bool open_after_act; // `fd` itself, before the owner ends
  };
  const Case cases[] = {
      {"destruction alone", [](UniqueFd&, int) { return -1; }, true},
      {"move construction passes it on",
       [](UniqueFd& owner, int fd) {
         UniqueFd taker(std::move(owner));
         EXPECT_FALSE(owner);
         EXPECT_EQ(taker.get(), fd);
         return taker.release();
       },
       true},
      {"move assignment closes what the target held",
       [](UniqueFd& owner, int fd) {
         const int other = open_null();
         UniqueFd taker(other);
         taker = std::move(owner);
         EXPECT_FALSE(is_open(other));
         EXPECT_EQ(taker.get(), fd);
         return taker.release();
       },
       true},
      {"self move assignment keeps it",
       [](UniqueFd& owner, int fd) {
         UniqueFd& same = owner;
         owner = std::move(same);
         EXPECT_EQ(owner.get(), fd);
         return -1;
       },
       true},
      {"release hands it over unclosed", [](UniqueFd& owner, int) { return owner.release(); },
       true},
      {"reset closes it",
       [](UniqueFd& owner, int) {
         owner.reset();
         EXPECT_FALSE(owner);
         return -1;
       },
       false},
      {"reset to the held descriptor keeps it",
       [](UniqueFd& owner, int fd) {
         owner.reset(fd);
         EXPECT_EQ(owner.get(), fd);
         return -1;
       },
       true},
      {"reset to another closes the old one and owns the new",
       [](UniqueFd& owner, int) {
         const int other = open_null();
         owner.reset(other);
         EXPECT_EQ(owner.get(), other);
         return -1;
       },
       false},
      {"close answers success and empties the owner",
       [](UniqueFd& owner, int) {
         EXPECT_EQ(owner.close(), 0);
         EXPECT_FALSE(owner);
         EXPECT_EQ(owner.close(), 0);
         return -1;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = open_null();
    int survivor = -1;
    {
      UniqueFd owner(fd);
      survivor = c.act(owner, fd);
      EXPECT_EQ(is_open(fd), c.open_after_act);
      // A descriptor opened now may reuse the closed number: the owner ending must not touch it.
      const int bystander = open_null();
      if (!c.open_after_act && survivor < 0) {
        survivor = bystander;
      } else {
        ::close(bystander);
      }
    }
    if (survivor >= 0) {
      EXPECT_TRUE(is_open(survivor));
      ::close(survivor);
    }
    if (survivor != fd) {
      EXPECT_FALSE(is_open(fd));
    }
  }
}

TEST(UniqueFd, CloseReportsAFailedCloseOnceAndDestructionKeepsErrno) {
  const int fd = open_null();
  UniqueFd owner(fd);
  ::close(fd); // closed behind the owner's back: its own close must say so, not pass silently
  EXPECT_EQ(owner.close(), EBADF);
  EXPECT_EQ(owner.close(), 0);

  UniqueFd stale(fd); // a destructor's failed close does not overwrite what a caller reads
  errno = ENOSPC;
  stale.reset();
  EXPECT_EQ(errno, ENOSPC);
}

} // namespace
} // namespace vellumark::foundation
