// The device's loop on pipes, on a clock that jumps to each time the loop waits for: what
// ends a pause, the blink's schedule, what a keyboard that goes away looks like,
// redirected input in bounded portions, a stream's reader that goes away. Nothing here
// sleeps: the scripted poller writes the "typed" bytes at their times.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/Keyboard.h"
#include "console/Screen.h"
#include "kit/TestKit.h"
#include "terminal/Poller.h"
#include "terminal/TerminalDevice.h"
#include "terminal/TtySession.h"

namespace veskamorlin {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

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
  int writeEnd() const { return fds_[1]; }
  void write(std::string_view bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeReadEnd() { closeEnd(0); }
  void closeWriteEnd() { closeEnd(1); }

 private:
  void closeEnd(int end) {
    ::close(fds_[end]);
    fds_[end] = -1;
  }
  int fds_[2] = {-1, -1};
};

// The loop's clock and poll for the tests. The time stands still while the loop works
// and jumps to the next time it waits for, or to the next scheduled write, whichever
// comes first; a scheduled write goes into its pipe without blocking, as much as fits,
// the rest when the reader has made room.
class ScriptedPoller final : public Poller {
 public:
  static constexpr Nanoseconds kStart = seconds(100);

  // Writes the bytes at the time, then closes the write end if asked to.
  void writeAt(Nanoseconds when, Pipe& pipe, std::string bytes, bool thenClose = false) {
    ::fcntl(pipe.writeEnd(), F_SETFL, ::fcntl(pipe.writeEnd(), F_GETFL) | O_NONBLOCK);
    writes_.push_back({when, &pipe, std::move(bytes), thenClose});
  }

  Nanoseconds now() override { return now_; }

  int poll(pollfd* watched, nfds_t count, std::optional<Nanoseconds> until) override {
    ++polls;
    if (until) waitedUntil.push_back(*until - kStart);
    for (;;) {
      deliver();
      const int ready = ::poll(watched, count, 0);
      if (ready != 0 || (until && now_ >= *until)) return ready;
      std::optional<Nanoseconds> next = until;
      for (const Write& write : writes_) {
        if (write.when > now_) next = next ? std::min(*next, write.when) : write.when;
      }
      if (!next) throw std::logic_error("the loop waits for ever: nothing will come");
      now_ = *next;
    }
  }

  // Every time limit the loop has waited with, from the start.
  std::vector<Nanoseconds> waitedUntil;
  std::size_t polls = 0;

 private:
  struct Write {
    Nanoseconds when;
    Pipe* pipe;
    std::string bytes;
    bool thenClose;
  };

  void deliver() {
    while (!writes_.empty() && writes_.front().when <= now_) {
      Write& write = writes_.front();
      const ssize_t done = ::write(write.pipe->writeEnd(), write.bytes.data(), write.bytes.size());
      if (done > 0) write.bytes.erase(0, static_cast<std::size_t>(done));
      if (!write.bytes.empty()) return;  // the pipe is full: the rest at the next look
      if (write.thenClose) write.pipe->closeWriteEnd();
      writes_.pop_front();
    }
  }

  Nanoseconds now_ = kStart;
  std::deque<Write> writes_;
};

class KeyboardOnAPipe : public ::testing::Test {
 protected:
  Nanoseconds in(Nanoseconds wait) { return poller_.now() + wait; }

  Pipe keyboard_;
  ScriptedPoller poller_;
  TtySession session_{keyboard_.readEnd(), -1};
  TerminalDevice device_{
      session_, {keyboard_.readEnd(), true, -1, -1}, TerminalCapabilities{}, poller_};
  Keyboard keys_{device_, device_};
};

// An Esc typed before the pause began is typed ahead, even though the decoder only
// settles it as the Esc key once its timeout has run out during the pause.
TEST_F(KeyboardOnAPipe, AnEscTypedAheadDoesNotEndAPause) {
  keyboard_.write("\x1b");
  EXPECT_FALSE(keys_.keyWaiting());  // still waiting for the rest of a sequence
  EXPECT_FALSE(keys_.waitForNewPress(in(milliseconds(300))));
  EXPECT_EQ(poller_.now(), ScriptedPoller::kStart + milliseconds(300));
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
// pause is a new press, and ends the pause when it comes.
TEST_F(KeyboardOnAPipe, ASequenceCompletedDuringAPauseEndsIt) {
  keyboard_.write("\x1b[");
  poller_.writeAt(in(milliseconds(20)), keyboard_, "A");
  EXPECT_TRUE(keys_.waitForNewPress(in(seconds(5))));
  EXPECT_EQ(poller_.now(), ScriptedPoller::kStart + milliseconds(20));
  EXPECT_EQ(keys_.takeKey(), Key::extended(extended_code::kUp));
}

// An Esc pressed during the pause counts once it has settled: the Esc timeout after it.
TEST_F(KeyboardOnAPipe, AKeyPressedDuringAPauseEndsItAndStaysQueued) {
  poller_.writeAt(in(milliseconds(30)), keyboard_, "\x1b");
  EXPECT_TRUE(keys_.waitForNewPress(in(seconds(5))));
  EXPECT_EQ(poller_.now(), ScriptedPoller::kStart + milliseconds(30) + KeyDecoder::kEscapeTimeout);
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

// A terminal that does not blink: the device redraws the blinking text every half period
// from the last frame it was given, through a pause, and only while something blinks.
TEST(TheBlink, ChangesPhaseEveryHalfPeriodOnlyWhileSomethingBlinks) {
  const int screen = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(screen, 0);
  ScriptedPoller poller;
  TtySession session(-1, -1);
  TerminalCapabilities capabilities;
  capabilities.blinks = false;
  TerminalDevice device(session, {-1, false, screen, -1}, capabilities, poller);
  Screen shown;
  shown.printText("still");
  device.present(shown, CursorShape::Hidden);
  device.sleepUntil(poller.now() + seconds(1));
  EXPECT_EQ(poller.waitedUntil, std::vector<Nanoseconds>{seconds(1)});

  shown.setColor(30, 0, 0);  // blinking yellow
  shown.printText("!");
  device.present(shown, CursorShape::Hidden);
  poller.waitedUntil.clear();
  device.sleepUntil(poller.now() + seconds(1));
  const Nanoseconds half = TerminalDevice::kBlinkHalfPeriod;
  EXPECT_EQ(poller.waitedUntil, (std::vector<Nanoseconds>{seconds(1) + half, seconds(1) + 2 * half,
                                                          seconds(1) + 3 * half, seconds(2)}));
  ::close(screen);
}

// Redirected input through the same loop: each byte the key it stands for, read a buffer
// at a time however much comes at once, so that the keys read and not yet taken stay
// few, none lost and none out of order.
// Every key the device gives until its input ends (a stream's line feed as '\n'), and the
// most that waited in the queue at once.
struct Drained {
  std::string keys;
  std::size_t most = 0;
};
Drained drainKeys(TerminalDevice& device) {
  KeyQueue queue;
  Drained drained;
  while (!queue.ended()) {
    device.fill(queue, std::nullopt);
    drained.most = std::max(drained.most, queue.size());
    while (const std::optional<Key> key = queue.take()) {
      drained.keys += key->kind == Key::Kind::StreamLineFeed ? '\n' : static_cast<char>(key->code);
    }
  }
  return drained;
}

TEST(RedirectedKeys, AFloodIsReadInBoundedPortionsInOrder) {
  constexpr std::size_t kFlood = 3 * TerminalDevice::kMaxWaitingKeys + 17;
  Pipe input;
  ScriptedPoller poller;
  TtySession session(-1, -1);
  TerminalDevice device(session, {input.readEnd(), false, -1, -1}, TerminalCapabilities{}, poller);
  poller.writeAt(poller.now(), input, std::string(kFlood, 'x') + "\x1b[A\x03", true);
  const auto [got, most] = drainKeys(device);
  EXPECT_LE(most, TerminalDevice::kStreamKeysRead);
  ASSERT_EQ(got.size(), kFlood + 4);
  EXPECT_EQ(got.find_first_not_of('x'), kFlood);
  EXPECT_EQ(got.substr(kFlood), "\x1b[A\x03");  // no sequences in a stream
}

// A regular file never makes a read wait: with no screen to keep it is read in large
// blocks, and without a poll before each, its keys as they are in the file and its end the
// input's end.
TEST(RedirectedKeys, AFileIsReadInLargeBlocksWithoutAPoll) {
  constexpr std::size_t kFlood = 3 * TerminalDevice::kFileKeysRead + 17;
  char path[] = "/tmp/veskamorlin-file-keys-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  const std::string bytes = std::string(kFlood, 'x') + "\x1b[A\x03\r\n";
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  ScriptedPoller poller;
  TtySession session(-1, -1);
  TerminalDevice device(session, {fd, false, -1, -1}, TerminalCapabilities{}, poller);
  const auto [got, most] = drainKeys(device);
  ::close(fd);
  EXPECT_EQ(poller.polls, 0u);
  EXPECT_GT(most, TerminalDevice::kStreamKeysRead);
  EXPECT_LE(most, TerminalDevice::kFileKeysRead);
  ASSERT_EQ(got.size(), bytes.size());
  EXPECT_EQ(got.find_first_not_of('x'), kFlood);
  EXPECT_EQ(got.substr(kFlood), "\x1b[A\x03\r\n");
}

// What the device writes to the screen, read back from the pipe it writes into.
std::string drained(Pipe& screen) {
  std::string bytes;
  char buffer[4096];
  ::fcntl(screen.readEnd(), F_SETFL, O_NONBLOCK);
  for (ssize_t got; (got = ::read(screen.readEnd(), buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// A frame as the last one is not rendered at all, bells aside; a changed cell, a moved
// cursor or another cursor shape is. The end's frame on an alternate screen is left to the
// end itself, which gives the user's screen back at once.
TEST(TheScreen, IsDrawnOnlyWhenTheFrameChanged) {
  Pipe screen;
  ScriptedPoller poller;
  TtySession session(-1, -1);
  TerminalDevice device(session, {-1, false, screen.writeEnd(), -1}, TerminalCapabilities{},
                        poller);
  Screen shown;
  shown.printText("still");
  device.present(shown, CursorShape::Underline);
  EXPECT_NE(drained(screen).find("still"), std::string::npos);
  device.present(shown, CursorShape::Underline);
  EXPECT_EQ(drained(screen), "");
  device.bell();
  device.present(shown, CursorShape::Underline);
  EXPECT_EQ(drained(screen), "\x07");
  device.present(shown, CursorShape::HalfBlock);
  EXPECT_NE(drained(screen), "");
  shown.printText("!");
  device.present(shown, CursorShape::HalfBlock);
  EXPECT_NE(drained(screen).find('!'), std::string::npos);

  device.present(shown, CursorShape::Hidden);
  EXPECT_NE(drained(screen).find("\x1b[?25l"), std::string::npos);
  shown.clearScreen();
  device.present(shown, CursorShape::Original);
  EXPECT_EQ(drained(screen), "");
  device.finish();
  const std::string end = drained(screen);
  EXPECT_NE(end.find("\x1b[?1049l"), std::string::npos) << end;
  EXPECT_NE(end.find("\x1b[?25h"), std::string::npos) << end;
  EXPECT_EQ(end.find("\x1b[J"), std::string::npos) << "no clear before leaving: " << end;
}

// Standard output as a stream is watched during a pause: a reader that has gone away
// ends the sleep, so that the console can end the run at once.
TEST(RedirectedKeys, ASleepEndsWhenTheStreamsReaderGoes) {
  Pipe output;
  output.closeReadEnd();  // the reader is gone before the pause
  ScriptedPoller poller;
  TtySession session(-1, -1);
  TerminalDevice device(session, {-1, false, -1, output.writeEnd()}, TerminalCapabilities{},
                        poller);
  device.sleepUntil(poller.now() + seconds(30));
  EXPECT_EQ(poller.now(), ScriptedPoller::kStart);
}

// The terminal's answers to the first screen's questions, and keys typed while they are
// awaited. Held bytes go on to the decoder with the times they came at: an Esc typed well
// before a letter stays the Esc key, however long the wait for an answer held it. Answers
// that come after the wait, or twice in one read, are no keys.
TEST(TheTerminalsAnswers, AreNoKeysAndTheKeysAroundThemKeepTheirTimes) {
  const std::string answers =
      "\x1bP1$r2 q\x1b\\"              // the cursor style
      "\x1b[?0u"                       // the keyboard protocol's flags
      "\x1b[>4;0m"                     // xterm's key modifiers
      "\x1b[?62;22c";                  // device attributes
  const std::string escByte = "\x1b";  // the Esc key
  const Key esc = Key::character(27);
  struct Typed {
    milliseconds after;  // the questions
    std::string bytes;
  };
  struct Case {
    std::string name;
    std::vector<Typed> typed;
    std::vector<Key> keys;  // up to Enter
  };
  auto chars = [](std::string_view text) {
    std::vector<Key> keys;
    for (const char c : text) keys.push_back(Key::character(static_cast<std::uint8_t>(c)));
    return keys;
  };
  auto plus = [](std::vector<Key> keys, const std::vector<Key>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  const std::vector<Case> cases = {
      {"junk, Esc, then Bolt 150 ms later, no answer yet",
       {{milliseconds(100), "junk" + escByte}, {milliseconds(250), "Bolt\r"}},
       plus(plus(chars("junk"), {esc}), chars("Bolt\r"))},
      {"Esc and a letter together are Alt with it",
       {{milliseconds(100), escByte + "b\r"}},
       {Key::extended(48), Key::character(13)}},
      {"an Esc, then the answers 100 ms later",
       {{milliseconds(100), escByte}, {milliseconds(200), answers}, {milliseconds(300), "x\r"}},
       plus({esc}, chars("x\r"))},
      {"the answers 1.5 s late", {{milliseconds(1500), answers + "x\r"}}, chars("x\r")},
      {"the answers twice in one read",
       {{milliseconds(20), answers + answers + "x\r"}},
       chars("x\r")},
      {"the answers twice, late",
       {{milliseconds(1500), answers + answers}, {milliseconds(1600), "x\r"}},
       chars("x\r")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int screen = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(screen, 0);
    Pipe keyboard;
    ScriptedPoller poller;
    TtySession session(keyboard.readEnd(), -1);
    TerminalDevice device(session, {keyboard.readEnd(), true, screen, -1}, TerminalCapabilities{},
                          poller);
    Keyboard keys(device, device);
    const Nanoseconds asked = poller.now();
    device.present(Screen{}, CursorShape::Underline);  // the questions go out with it
    for (const Typed& typed : c.typed) poller.writeAt(asked + typed.after, keyboard, typed.bytes);
    std::vector<Key> got;
    while (got.empty() || got.back() != Key::character(13)) {
      const std::optional<Key> key = keys.takeKey();
      ASSERT_TRUE(key.has_value());
      got.push_back(*key);
    }
    EXPECT_EQ(test::describeKeys(got), test::describeKeys(c.keys));
    ::close(screen);
  }
}

}  // namespace
}  // namespace veskamorlin
