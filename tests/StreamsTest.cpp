// Standard output as a plain stream: how a reader that goes away shows.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "terminal/Streams.h"

namespace veskamorlin {
namespace {

class FdByteSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As in the program: a closed pipe shows as EPIPE instead of killing the process.
    previous_ = ::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(::pipe(pipe_), 0);
  }
  void TearDown() override {
    for (int fd : pipe_) {
      if (fd >= 0) ::close(fd);
    }
    ::signal(SIGPIPE, previous_);
  }
  void closeReader() {
    ::close(pipe_[0]);
    pipe_[0] = -1;
  }

  int pipe_[2] = {-1, -1};
  sighandler_t previous_ = SIG_DFL;
};

TEST_F(FdByteSinkTest, AReaderStillThereIsNotGone) {
  FdByteSink sink(pipe_[1]);
  sink.write("abc");
  EXPECT_FALSE(sink.readerGone());
  EXPECT_FALSE(sink.lost());
  char got[4] = {};
  ASSERT_EQ(::read(pipe_[0], got, 3), 3);
  EXPECT_STREQ(got, "abc");
}

TEST_F(FdByteSinkTest, AClosedReaderIsSeenWithoutWriting) {
  FdByteSink sink(pipe_[1]);
  closeReader();
  EXPECT_FALSE(sink.lost());  // nothing written yet
  EXPECT_TRUE(sink.readerGone());
  EXPECT_TRUE(sink.lost());
}

TEST_F(FdByteSinkTest, AWriteToAClosedReaderLosesTheOutput) {
  FdByteSink sink(pipe_[1]);
  closeReader();
  sink.write("abc");
  EXPECT_TRUE(sink.lost());
  sink.write("def");  // dropped, without failing again
  EXPECT_TRUE(sink.lost());
}

TEST(FdByteSinkFileTest, AFileNeverLosesItsReader) {
  char path[] = "/tmp/veskamorlin-sink-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  FdByteSink sink(fd);
  sink.write("abc");
  EXPECT_FALSE(sink.readerGone());
  EXPECT_FALSE(sink.lost());
  ::close(fd);
  ::unlink(path);
}

}  // namespace
}  // namespace veskamorlin
