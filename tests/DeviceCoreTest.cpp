// The device core on a fixed clock: bytes and times in, bytes, keys and the times it
// waits for out, the same for a terminal and the page.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "console/KeyQueue.h"
#include "console/Screen.h"
#include "kit/TestKit.h"
#include "protocol/DeviceCore.h"

namespace veskamorlin {
namespace {

using std::chrono::milliseconds;

constexpr Nanoseconds at(long long ms) {
  return milliseconds(ms);
}

// The keys the core made, described, in order.
std::vector<std::string> keysOf(DeviceCore& core) {
  KeyQueue queue;
  core.takeKeys(queue);
  std::vector<std::string> keys;
  while (const std::optional<Key> key = queue.take()) keys.push_back(test::describeKeys({*key}));
  return keys;
}

// The stamp of the latest key the core made, to the millisecond; none without keys. The
// keys stay with the core.
std::optional<long long> latestStamp(DeviceCore& core, long long upTo) {
  KeyQueue queue;
  DeviceCore& source = core;
  source.takeKeys(queue);
  std::optional<long long> latest;
  for (long long ms = upTo; ms >= 0 && !latest; --ms) {
    if (queue.pressAfter(at(ms) - Nanoseconds{1})) latest = ms;
  }
  return latest;
}

void feed(DeviceCore& core, std::string_view bytes, Nanoseconds when) {
  core.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), when);
}

// Bytes at their times, then the time settled at: the keys made, the stamp of the last
// and what is still awaited.
TEST(DeviceCoreTest, BytesAtTheirTimesMakeKeysStampedWithTheirLastByte) {
  struct Step {
    std::string bytes;
    long long ms;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    long long settledAt;
    std::vector<std::string> keys;
    std::optional<Nanoseconds> escapeSettles;
    std::optional<long long> latestStamp = std::nullopt;
  };
  const long long timeout = KeyDecoder::kEscapeTimeout.count();
  const std::string a = test::describeKeys({Key::character('a')});
  const std::string esc = test::describeKeys({Key::character(27)});
  const std::string left = test::describeKeys({Key::extended(75)});
  const std::string altA = test::describeKeys({Key::extended(30)});
  const Case cases[] = {
      {"a letter", {{"a", 10}}, 10, {a}, {}, 10},
      {"an Esc before its time", {{"\x1b", 10}}, 10 + timeout - 1, {}, at(10 + timeout)},
      // Stamped with when its byte came, not with when it settled.
      {"an Esc that stood alone", {{"\x1b", 10}}, 10 + timeout + 50, {esc}, {}, 10},
      {"an arrow split across two reads", {{"\x1b[", 10}, {"D", 20}}, 20, {left}, {}, 20},
      {"Esc, then a letter after the timeout",
       {{"\x1b", 10}, {"a", 10 + timeout + 5}},
       10 + timeout + 5,
       {esc, a},
       {}},
      {"Esc, then a letter at once: Alt with it",
       {{"\x1b"
         "a",
         10}},
       10,
       {altA},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceCore core(TerminalCapabilities{}, false);
    DeviceCore stamped(TerminalCapabilities{}, false);
    for (const Step& step : c.steps) {
      feed(core, step.bytes, at(step.ms));
      feed(stamped, step.bytes, at(step.ms));
    }
    core.settle(at(c.settledAt));
    stamped.settle(at(c.settledAt));
    EXPECT_EQ(core.escapeSettles(), c.escapeSettles);
    EXPECT_EQ(keysOf(core), c.keys);
    if (c.latestStamp) {
      EXPECT_EQ(latestStamp(stamped, c.settledAt), c.latestStamp);
    }
  }
}

// The first screen asks the terminal's questions; the answers are no keys, the style they
// tell is the one the way out gives back, and the wait for them ends at its limit.
TEST(DeviceCoreTest, TheFirstScreenAsksAndTheAnswersAreNoKeys) {
  DeviceCore core(TerminalCapabilities{}, true);
  Screen screen;
  ASSERT_TRUE(core.keep(screen, CursorShape::Hidden));
  EXPECT_NE(core.draw(at(0)).find("\x1bP$q q\x1b\\"), std::string::npos);  // DECRQSS
  EXPECT_EQ(core.answersDue(), at(0) + CursorStyleProbe::kReplyLimit);
  feed(core, "\x1bP1$r2 q\x1b\\\x1b[?62;c", at(5));  // the style, then the device attributes
  core.settle(at(5) + CursorStyleProbe::kReplyWindow);
  EXPECT_TRUE(keysOf(core).empty());
  EXPECT_TRUE(core.takeRestoreChanged());
  EXPECT_NE(core.renderer().writer().restore().find("\x1b[2 q"), std::string::npos);
  // Asked once: a later screen asks nothing.
  screen.printText("x");
  ASSERT_TRUE(core.keep(screen, CursorShape::Hidden));
  EXPECT_EQ(core.draw(at(10)).find("\x1bP"), std::string::npos);
  // Where the keys are not the screen's terminal's, nothing is asked.
  DeviceCore page(TerminalCapabilities{}, false);
  ASSERT_TRUE(page.keep(Screen{}, CursorShape::Hidden));
  EXPECT_EQ(page.draw(at(0)).find("\x1bP"), std::string::npos);
  EXPECT_EQ(page.answersDue(), std::nullopt);
}

// A window too small shows the notice once, holds the keys back with one bell a batch,
// and a break key there asks the edge to leave and goes on as the break.
TEST(DeviceCoreTest, ASmallWindowShowsTheNoticeAndHoldsTheKeysBack) {
  DeviceCore core(TerminalCapabilities{}, false);
  core.setSize(10, 40);
  ASSERT_FALSE(core.fits());
  ASSERT_TRUE(core.keep(Screen{}, CursorShape::Underline));
  EXPECT_NE(core.draw(at(0)).find("This window is 40 x 10."), std::string::npos);
  EXPECT_EQ(core.draw(at(1)), "");  // shown already
  feed(core, "abc", at(2));
  EXPECT_EQ(core.takeOutput(), "\x07");
  EXPECT_TRUE(keysOf(core).empty());
  EXPECT_FALSE(core.takeLeaveAsked());
  feed(core, "\x03", at(3));
  EXPECT_TRUE(core.takeLeaveAsked());
  EXPECT_EQ(keysOf(core).size(), 1U);
  // Large enough again: the screen, and the keys go through.
  core.setSize(25, 80);
  core.invalidate();
  EXPECT_EQ(core.draw(at(4)).find("This window is"), std::string::npos);
  feed(core, "a", at(5));
  EXPECT_EQ(core.takeOutput(), "");
  EXPECT_EQ(keysOf(core).size(), 1U);
}

// The program blinks for a terminal that does not, from the first wait with something
// blinking, and never for one that does; the bells go with the next frame.
TEST(DeviceCoreTest, ItsOwnBlinkAndTheBellsGoWithTheFrames) {
  Screen blinking;
  blinking.setColor(7 + 16, 0, 0);  // light grey, blinking, on black
  blinking.printText("blink");
  for (const bool terminalBlinks : {true, false}) {
    SCOPED_TRACE(terminalBlinks ? "a terminal that blinks" : "a terminal that does not");
    DeviceCore core(TerminalCapabilities{.blinks = terminalBlinks}, false);
    ASSERT_TRUE(core.keep(blinking, CursorShape::Hidden));
    const std::string first = core.draw(at(0));
    if (terminalBlinks) {
      EXPECT_EQ(core.nextBlink(at(0)), std::nullopt);
      continue;
    }
    ASSERT_EQ(core.nextBlink(at(100)), at(100) + DeviceCore::kBlinkHalfPeriod);
    core.blink(at(100) + DeviceCore::kBlinkHalfPeriod);
    const std::string off = core.draw(at(400));
    EXPECT_NE(off, "");  // the blinking cells drawn as blanks
    EXPECT_EQ(off.find("blink"), std::string::npos);
    EXPECT_EQ(core.nextBlink(at(400)), at(100) + 2 * DeviceCore::kBlinkHalfPeriod);
    core.bell();
    EXPECT_TRUE(core.keep(blinking, CursorShape::Hidden));  // a bell is something to draw
    EXPECT_EQ(core.draw(at(500)).find('\x07'), 0U);
    EXPECT_FALSE(core.keep(blinking, CursorShape::Hidden));
  }
}

}  // namespace
}  // namespace veskamorlin
