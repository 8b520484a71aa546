// The device's loop on pipes, with the real clock: what ends a pause, what a keyboard
// that goes away looks like, redirected input in bounded portions, a stream's reader
// that goes away.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "console/Keyboard.h"
#include "terminal/Streams.h"
#include "terminal/TerminalDevice.h"
#include "terminal/TtySession.h"

namespace veskamorlin {
namespace {

using std::chrono::milliseconds;

class Pipe {
 public:
  Pipe() {
    if (::pipe(fds_) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~Pipe() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int readEnd() const { return fds_[0]; }
  void write(std::string_view bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWriteEnd() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

class KeyboardOnAPipe : public ::testing::Test {
 protected:
  Nanoseconds in(milliseconds wait) { return clock_.now() + wait; }

  Pipe keyboard_;
  SteadyClock clock_;
  TtySession session_{keyboard_.readEnd(), -1};
  TerminalDevice device_{
      session_, {keyboard_.readEnd(), true, -1, -1}, TerminalCapabilities{}, clock_};
  Keyboard keys_{device_, clock_};
};

// An Esc typed before the pause began is typed ahead, even though the decoder only
// settles it as the Esc key once its timeout has run out during the pause.
TEST_F(KeyboardOnAPipe, AnEscTypedAheadDoesNotEndAPause) {
  keyboard_.write("\x1b");
  EXPECT_FALSE(keys_.keyWaiting());  // still waiting for the rest of a sequence
  EXPECT_FALSE(keys_.waitForNewPress(in(milliseconds(300))));
  ASSERT_TRUE(keys_.keyWaiting());
  EXPECT_EQ(keys_.takeKey(), Key::character(27));
}

// A key's time is when its bytes were read: what waits unread when the pause begins is
// typed ahead all the same.
TEST_F(KeyboardOnAPipe, AKeyWaitingUnreadDoesNotEndAPause) {
  keyboard_.write("a");
  EXPECT_FALSE(keys_.waitForNewPress(in(milliseconds(100))));
  EXPECT_EQ(keys_.takeKey(), Key::character('a'));
}

// A key counts from its last byte: an arrow key whose sequence is completed during the
// pause is a new press.
TEST_F(KeyboardOnAPipe, ASequenceCompletedDuringAPauseEndsIt) {
  keyboard_.write("\x1b[");
  std::thread typist([this] {
    std::this_thread::sleep_for(milliseconds(20));
    keyboard_.write("A");
  });
  EXPECT_TRUE(keys_.waitForNewPress(in(milliseconds(5000))));
  typist.join();
  EXPECT_EQ(keys_.takeKey(), Key::extended(extended_code::kUp));
}

TEST_F(KeyboardOnAPipe, AKeyPressedDuringAPauseEndsItAndStaysQueued) {
  std::thread typist([this] {
    std::this_thread::sleep_for(milliseconds(30));
    keyboard_.write("\x1b");  // an Esc pressed during the pause counts once it is settled
  });
  EXPECT_TRUE(keys_.waitForNewPress(in(milliseconds(5000))));
  typist.join();
  EXPECT_EQ(keys_.takeKey(), Key::character(27));
}

TEST_F(KeyboardOnAPipe, AKeyboardThatGoesAwayHasEnded) {
  keyboard_.write("a");
  keyboard_.closeWriteEnd();
  EXPECT_FALSE(keys_.ended());  // "a" is still to be taken
  EXPECT_EQ(keys_.takeKey(), Key::character('a'));
  EXPECT_FALSE(keys_.keyWaiting());
  EXPECT_TRUE(keys_.ended());
  EXPECT_EQ(keys_.takeKey(), std::nullopt);
}

// Redirected input through the same loop: each byte the key it stands for, and however
// much comes at once the keys read and not yet taken stay within the bound, none lost
// and none out of order.
TEST(RedirectedKeys, AFloodIsReadInBoundedPortionsInOrder) {
  constexpr std::size_t kFlood = 3 * TerminalDevice::kMaxWaitingKeys + 17;
  Pipe input;
  SteadyClock clock;
  TtySession session(-1, -1);
  TerminalDevice device(session, {input.readEnd(), false, -1, -1}, TerminalCapabilities{}, clock);
  std::thread typist([&input] {
    std::string flood(kFlood, 'x');
    flood += "\x1b[A\x03";
    input.write(flood);
    input.closeWriteEnd();
  });
  KeyQueue queue;
  std::string got;
  std::size_t most = 0;
  while (!queue.ended()) {
    device.fill(queue, std::nullopt);
    most = std::max(most, queue.size());
    while (const std::optional<Key> key = queue.take()) got += static_cast<char>(key->code);
  }
  typist.join();
  EXPECT_LE(most, TerminalDevice::kMaxWaitingKeys);
  ASSERT_EQ(got.size(), kFlood + 4);
  EXPECT_EQ(got.find_first_not_of('x'), kFlood);
  EXPECT_EQ(got.substr(kFlood), "\x1b[A\x03");  // no sequences in a stream
}

// Standard output as a stream is watched during a pause: a reader that has gone away
// ends the sleep, so that the console can end the run at once.
TEST(RedirectedKeys, ASleepEndsWhenTheStreamsReaderGoes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // the reader is gone before the pause
  SteadyClock clock;
  TtySession session(-1, -1);
  TerminalDevice device(session, {-1, false, -1, fds[1]}, TerminalCapabilities{}, clock);
  const Nanoseconds deadline = clock.now() + std::chrono::seconds(30);
  device.sleepUntil(deadline);
  EXPECT_LT(clock.now(), deadline);
  ::close(fds[1]);
}

}  // namespace
}  // namespace veskamorlin
