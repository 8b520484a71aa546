// A descriptor written plain text to: every failure seen, none after the first, and a
// full disk, a reader gone, a closed descriptor and a descriptor that cannot take more
// for a while each told apart.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "terminal/OutputFile.h"

namespace veskamorlin {
namespace {

// Everything a pipe's reader gets until the writer closes it.
std::string readAll(int fd) {
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  return got;
}

TEST(OutputFileTest, AFailedWriteIsKeptWithItsReason) {
  // SIGPIPE ignored, as where the program's parent ignores it: the write itself says EPIPE.
  const sighandler_t previous = ::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* what;
    int (*open)();  // the descriptor to write to
    int error;
  };
  const Case cases[] = {
      {"a full disk", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }, ENOSPC},
      {"a reader gone",
       [] {
         int ends[2];
         if (::pipe(ends) != 0) return -1;
         ::close(ends[0]);
         return ends[1];
       },
       EPIPE},
      {"a descriptor open for reading only",
       [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }, EBADF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = c.open();
    ASSERT_GE(fd, 0);
    OutputFile out(fd);
    EXPECT_EQ(out.error(), 0);
    EXPECT_FALSE(out.write("Rank  Horse\n"));
    EXPECT_EQ(out.error(), c.error);
    EXPECT_EQ(out.reason(), std::strerror(c.error));
    // The first failure stays, and nothing is tried after it.
    EXPECT_FALSE(out.write("   1  A\n"));
    EXPECT_FALSE(out.close());
    EXPECT_EQ(out.error(), c.error);
  }
  ::signal(SIGPIPE, previous);
}

TEST(OutputFileTest, EveryByteArrivesThroughAPipeThatFillsUp) {
  // Four times what a pipe holds, through a descriptor that cannot wait by itself: the
  // writes that find it full wait for room instead of failing.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::string text;
  for (int i = 0; text.size() < 256 * 1024; ++i) text += std::to_string(i) + ",";
  std::string got;
  std::thread reader([&got, fd = ends[0]] { got = readAll(fd); });
  OutputFile out(ends[1]);
  const bool written = out.write(text);
  const bool closed = out.close();
  reader.join();
  ::close(ends[0]);
  EXPECT_TRUE(written);
  EXPECT_TRUE(closed);
  EXPECT_EQ(out.error(), 0);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

TEST(OutputFileTest, ADescriptorIsOpenOrNot) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_TRUE(OutputFile::isOpen(ends[1]));
  ::close(ends[1]);
  EXPECT_FALSE(OutputFile::isOpen(ends[1]));
  ::close(ends[0]);
}

}  // namespace
}  // namespace veskamorlin
