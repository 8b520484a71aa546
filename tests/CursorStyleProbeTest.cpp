/*
 * Runs the cursor style probe on made-up times, with no real clock or terminal, and checks which
 * bytes it swallows as the terminal's answers and which it lets through as keys. Loop asks the
 * question, serves the wakes and feeds the reads in time order, noting what comes out and when the
 * wait ends; expectRuns compares that with tables of cases. The last tests call the probe directly
 * to reach exact deadlines. The expected times rest on two lengths: a limit of 1 s from the
 * question, and a window of 250 ms that restarts with each byte of a held sequence.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/TestKit.h"
#include "protocol/CursorStyleProbe.h"

namespace veskamorlin {
namespace {

using namespace std::literals;

// ESC sits in a literal of its own because a hex escape takes in all hex digits after it: written
// together, the b of esc("b") would become part of the number.
std::string esc(std::string_view rest) {
  return "\x1b"s + std::string(rest);
}
// Must stay above the constant that uses it: strings at namespace scope are built in the order
// they are defined within a file.
const std::string kSt = esc("\\");
// xterm's answers to the two questions: a blinking underline, and a VT220's attributes.
const std::string kStyleAnswer = esc("P1$r3 q") + kSt;
const std::string kAttributes = esc("[?62;22c");

// Whole milliseconds print as such and anything else in nanoseconds, so a time that is 1 ns off a
// deadline can't look like the deadline in a failure message.
std::string shownTime(Nanoseconds at) {
  if (at % 1ms == Nanoseconds::zero()) return std::to_string(at / 1ms) + " ms";
  return std::to_string(at.count()) + " ns";
}
std::string shownWhen(std::optional<Nanoseconds> at) {
  return at ? shownTime(*at) : "never";
}

// Bytes that arrive in one read; or the keys let go by the calls at one time, with when
// they came where that was earlier.
struct Piece {
  Nanoseconds at;
  std::string bytes;
  // Empty when the bytes went out at the time they came. A hold shows here: {350ms, esc("P1"),
  // 100ms} is three bytes that came at 100 ms and were let go at 350 ms.
  std::optional<Nanoseconds> came = std::nullopt;
};

// The cases are compared through this text, so one check covers the bytes, their order and both
// times, and a failure prints them readably.
std::string shown(const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& piece : pieces) {
    if (!out.empty()) out += ", ";
    out += shownTime(piece.at) + " " + test::shownBytes(piece.bytes);
    if (piece.came) out += " (came " + shownTime(*piece.came) + ")";
  }
  return "[" + out + "]";
}

std::string bytesOf(const ArrivedBytes& arrived) {
  std::string bytes;
  for (const ArrivedByte& byte : arrived) bytes += static_cast<char>(byte.byte);
  return bytes;
}

// The event loop's part: the questions go out at their time, the probe is woken whenever
// it asks to be and given each read at its time, and the run goes on until it asks for no
// more wakes.
class Loop {
 public:
  explicit Loop(Nanoseconds askedAt) : askedAt_(askedAt) {}

  // The order matters: the question first, then the wakes due up to and including this time, then
  // the bytes. A wake due at the very time of a read is thus served before the read.
  void read(const Piece& piece) {
    askBy(piece.at);
    wakeUntil(piece.at);
    ArrivedBytes keys;
    for (const char byte : piece.bytes)
      probe_.feed(static_cast<std::uint8_t>(byte), piece.at, keys);
    note(piece.at, keys);
  }
  // With no time bound, the question still goes out if no read reached its time, and the wakes run
  // until the probe asks for none.
  void finish() {
    askBy(Nanoseconds::max());
    wakeUntil(Nanoseconds::max());
  }

  const CursorStyleProbe& probe() const { return probe_; }
  const std::vector<Piece>& keys() const { return keys_; }
  std::optional<Nanoseconds> waitOverAt() const { return waitOverAt_; }

 private:
  void askBy(Nanoseconds until) {
    if (asked_ || askedAt_ > until) return;
    // Wakes due before the question come first, so the probe sees time go forward.
    wakeUntil(askedAt_);
    probe_.asked(askedAt_);
    asked_ = true;
    // Lets no keys through, but records that the probe now waits; without it a wait that ended in
    // the next call would go unnoticed.
    note(askedAt_, {});
  }
  void wakeUntil(Nanoseconds until) {
    while (const std::optional<Nanoseconds> wake = probe_.nextWake()) {
      if (*wake > until) return;
      ArrivedBytes keys;
      // Called at exactly the time the probe named, never later, so a deadline that is off by 1 ns
      // shows in the recorded times.
      probe_.elapsed(*wake, keys);
      note(*wake, keys);
      const std::optional<Nanoseconds> next = probe_.nextWake();
      // A next wake that is not later than this one would keep the loop going for ever, so it
      // fails the test and stops here.
      if (next && *next <= *wake) {
        ADD_FAILURE() << "the wake at " << shownTime(*wake) << " asks for the next at "
                      << shownTime(*next);
        return;
      }
    }
  }
  void note(Nanoseconds at, const ArrivedBytes& keys) {
    for (const ArrivedByte& key : keys) {
      // The probe may hold a byte and let it go later, but can't let it go before it came.
      if (key.at > at) ADD_FAILURE() << "a byte let go at " << shownTime(at) << " came later";
      const std::optional<Nanoseconds> came = key.at < at ? std::optional(key.at) : std::nullopt;
      // Joins bytes that went out at one time and also came at one time. An Esc held since 100 ms
      // and a letter read at 250 ms stay two pieces, both let go at 250 ms.
      if (!keys_.empty() && keys_.back().at == at && keys_.back().came == came) {
        keys_.back().bytes += static_cast<char>(key.byte);
      } else {
        keys_.push_back({at, std::string(1, static_cast<char>(key.byte)), came});
      }
    }
    // Catches the change from waiting to not waiting, at the time of the call that caused it. If
    // the wait never ends, waitOverAt_ stays empty and shows as "never".
    if (awaiting_ && !probe_.awaiting()) waitOverAt_ = at;
    awaiting_ = probe_.awaiting();
  }

  CursorStyleProbe probe_;
  Nanoseconds askedAt_;
  bool asked_ = false;
  bool awaiting_ = false;
  std::vector<Piece> keys_;
  std::optional<Nanoseconds> waitOverAt_;
};

// All times count from zero, not from the question. With askedAt at 500 ms the limit falls at 1500
// ms.
struct Case {
  std::string name;
  std::vector<Piece> reads;
  std::vector<Piece> keys;  // what the decoder gets, and when
  std::optional<int> cursorStyle;
  Nanoseconds waitOver;
  Nanoseconds askedAt = Nanoseconds::zero();
};

void expectRuns(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " (reads " + shown(c.reads) + ")");
    Loop loop(c.askedAt);
    for (const Piece& read : c.reads) loop.read(read);
    loop.finish();
    // Compared after finish(), so bytes that come out through a wake, with no read after them, are
    // included.
    EXPECT_EQ(shown(loop.keys()), shown(c.keys));
    EXPECT_EQ(loop.probe().cursorStyle(), c.cursorStyle);
    EXPECT_EQ(shownWhen(loop.waitOverAt()), shownTime(c.waitOver)) << "the end of the wait";
    EXPECT_FALSE(loop.probe().holding()) << "bytes held with no wake to let them go";
  }
}

// Every byte of the answers in a read of its own.
std::vector<Piece> byteByByte(std::string_view bytes, Nanoseconds first, Nanoseconds gap) {
  std::vector<Piece> reads;
  for (const char byte : bytes) {
    // The number of reads so far gives the offset: from 10 ms with a gap of 120 ms, the third byte
    // comes at 250 ms.
    reads.push_back({first + static_cast<int>(reads.size()) * gap, std::string(1, byte)});
  }
  return reads;
}

// The longest answer there may be (its cursor style after zeros), and `extra` bytes longer.
std::string longestStyleAnswer(std::size_t extra) {
  // Measured with its one digit in place, so the padding brings the whole answer to kMaxReplyBytes
  // plus extra. Zeros in front of the 2 leave the style at 2.
  const std::string frame = esc("P1$r") + "2 q" + kSt;
  return esc("P1$r") + std::string(CursorStyleProbe::kMaxReplyBytes - frame.size() + extra, '0') +
         "2 q" + kSt;
}

// With both answers in, the wait ends at once. Device attributes alone at 30 ms leave a window for
// the status string, to 280 ms; a status string alone at 20 ms leaves the wait to its 1 s limit.
// One that ends late, at 950 ms, moves the end to 1200 ms. Split into 19 reads, the answers end at
// 10 + 18 * 120 = 2170 ms, past the limit, because no gap reaches 250 ms.
TEST(CursorStyleProbeTest, AnswersAreSwallowedHoweverTheyCome) {
  const std::string split = kStyleAnswer + kAttributes;
  expectRuns({
      {"the device attributes alone: the wait ends a window after them",
       {{30ms, kAttributes}},
       {},
       std::nullopt,
       280ms},
      {"both answers in one read", {{20ms, kStyleAnswer + kAttributes}}, {}, 3, 20ms},
      {"the device attributes first, the status string 100 ms after them",
       {{20ms, kAttributes}, {120ms, esc("P1$r6 q") + kSt}},
       {},
       6,
       120ms},
      {"split at every byte, 120 ms apart, well past the limit",
       byteByByte(split, 10ms, 120ms),
       {},
       3,
       10ms + static_cast<int>(split.size() - 1) * 120ms},
      {"8-bit introducers and ST",
       {{20ms,
         "\x90"
         "1$r4 q"
         "\x9c"
         "\x9b"
         "?64;1c"}},
       {},
       4,
       20ms},
      {"8-bit DCS, 7-bit ST", {{20ms, "\x90"s + "1$r1 q" + kSt + kAttributes}}, {}, 1, 20ms},
      {"ended by BEL", {{20ms, esc("P1$r5 q\a") + kAttributes}}, {}, 5, 20ms},
      {"no number: the default style", {{20ms, esc("P1$r q") + kSt + kAttributes}}, {}, 0, 20ms},
      {"an older xterm's 0 for valid", {{20ms, esc("P0$r2 q") + kSt + kAttributes}}, {}, 2, 20ms},
      {"the terminal does not know the request: no style, but an answer",
       {{20ms, esc("P0$r") + kSt + kAttributes}},
       {},
       std::nullopt,
       20ms},
      {"styles DECSCUSR has not",
       {{20ms, esc("P1$r7 q") + kSt},
        {30ms, esc("P1$r12 q") + kSt},
        {40ms, esc("P1$r-1 q") + kSt},
        {50ms, esc("P1$r2;1 q") + kSt},
        {60ms, kAttributes}},
       {},
       std::nullopt,
       60ms},
      {"OSC strings, ended by BEL and by ST, are no answer to the questions",
       {{20ms, esc("]11;rgb:0000/0000/0000\a")},
        {30ms, "\x9d"s + "10;rgb:ffff/ffff/ffff" + kSt},
        {40ms,
         "\x9d"
         "4;1;rgb:cdcd/0000/0000"
         "\x9c"},
        {60ms, kAttributes}},
       {},
       std::nullopt,
       310ms},
      {"the longest status string", {{20ms, longestStyleAnswer(0) + kAttributes}}, {}, 2, 20ms},
      {"a status string alone: the wait ends at the limit", {{20ms, kStyleAnswer}}, {}, 3, 1s},
      {"answers begun before the limit go on after it",
       {{950ms, esc("P1$r")}, {1100ms, "2 q" + kSt}, {1300ms, kAttributes}},
       {},
       2,
       1300ms},
      {"after a late status string the device attributes get a window",
       {{950ms, kStyleAnswer}},
       {},
       3,
       1200ms},
      {"a status string begun within the window after the device attributes",
       {{20ms, kAttributes}, {260ms, esc("P1$r2")}, {400ms, " q" + kSt}},
       {},
       2,
       400ms},
  });
}

// The answers about the keyboard: the keyboard protocol's flags and xterm's key modifier
// setting are swallowed like the others, and tell whether the Esc key comes apart from
// Alt with a key (flag 1, level 2). What only looks like them is keys.
TEST(CursorStyleProbeTest, TheKeyboardsAnswersSayWhetherEscIsAKeyOfItsOwn) {
  // Times are left out here: each case is a single read at 20 ms, and what counts is the bytes
  // left as keys and the verdict on Esc.
  struct KeyboardCase {
    std::string name;
    std::string reads;
    std::string keys;
    bool escapeDistinct;
  };
  // Flags are read as bits, so 31 counts as having flag 1. In the last two cases the look-alike
  // comes back whole as keys while the device attributes after it are still swallowed.
  const KeyboardCase cases[] = {
      {"the protocol with disambiguate", kStyleAnswer + esc("[?1u") + kAttributes, "", true},
      {"the protocol with more flags", esc("[?31u") + kAttributes, "", true},
      {"the protocol, disambiguate off", esc("[?0u") + kAttributes, "", false},
      {"key modifiers at level 2", esc("[>4;2m") + kAttributes, "", true},
      {"key modifiers at level 1", esc("[>4;1m") + kAttributes, "", false},
      {"both, 8-bit", "\x9b?1u\x9b>4;2m\x9b?64c", "", true},
      {"neither: device attributes only", kAttributes, "", false},
      {"no key modifier setting: keys", esc("[>5;2m") + kAttributes, esc("[>5;2m"), false},
      {"two numbers before u: keys", esc("[?1;2u") + kAttributes, esc("[?1;2u"), false},
  };
  for (const KeyboardCase& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop(Nanoseconds::zero());
    loop.read({20ms, c.reads});
    loop.finish();
    std::string keys;
    for (const Piece& piece : loop.keys()) keys += piece.bytes;
    EXPECT_EQ(test::shownBytes(keys), test::shownBytes(c.keys));
    EXPECT_EQ(loop.probe().escapeDistinct(), c.escapeDistinct);
  }
}

TEST(CursorStyleProbeTest, WhatIsNoAnswerIsKeys) {
  // One byte over the longest answer: the whole string must come back as keys in the same read,
  // with nothing cut off.
  const std::string longer = longestStyleAnswer(1);
  // The 300 digits make 304 bytes in all, and they too must come back complete.
  const std::string longAttributes = esc("[?") + std::string(300, '1') + "c";
  // Bytes that can no longer become an answer go out at once; a beginning that still could is held
  // for a window. A lone Esc at 900 ms goes at 1150 ms and keeps the wait open past 1 s until
  // then, still marked as having come at 900 ms. Device attributes at 20 ms close the wait at 270
  // ms, so a status string at 300 ms is keys.
  expectRuns({
      {"nothing until the limit, then Alt+P is a key at once again",
       {{1500ms, esc("P")}, {1600ms, "x"}},
       {{1500ms, esc("P")}, {1600ms, "x"}},
       std::nullopt,
       1s},
      {"an answer after the wait",
       {{1200ms, kStyleAnswer}},
       {{1200ms, kStyleAnswer}},
       std::nullopt,
       1s},
      {"a status string more than a window after the device attributes",
       {{20ms, kAttributes}, {300ms, kStyleAnswer}},
       {{300ms, kStyleAnswer}},
       std::nullopt,
       270ms},
      {"Alt+P with a letter, Enter or Ctrl+G at once",
       {{100ms, esc("Px")}, {200ms, esc("P\r")}, {300ms, esc("P\a")}},
       {{100ms, esc("Px")}, {200ms, esc("P\r")}, {300ms, esc("P\a")}},
       std::nullopt,
       1s},
      {"Alt+P and a digit after the window",
       {{100ms, esc("P1")}},
       {{350ms, esc("P1"), 100ms}},
       std::nullopt,
       1s},
      {"a lone Esc after the window",
       {{100ms, esc("")}},
       {{350ms, esc(""), 100ms}},
       std::nullopt,
       1s},
      {"a lone Esc near the limit holds the wait until it goes",
       {{900ms, esc("")}},
       {{1150ms, esc(""), 900ms}},
       std::nullopt,
       1150ms},
      {"a second Esc that breaks the hold past the limit is a key at once",
       {{900ms, esc("")}, {1100ms, esc("")}},
       {{1100ms, esc(""), 900ms}, {1100ms, esc("")}},
       std::nullopt,
       1100ms},
      {"an arrow at once", {{100ms, esc("[A")}}, {{100ms, esc("[A")}}, std::nullopt, 1s},
      {"Alt+x, rxvt's Alt+Left, an application-mode arrow and an 8-bit CSI key at once",
       {{100ms, esc("x")}, {200ms, esc("\x1b[D")}, {300ms, esc("OA")}, {400ms, "\x9b"s + "B"}},
       {{100ms, esc("x")}, {200ms, esc("\x1b[D")}, {300ms, esc("OA")}, {400ms, "\x9b"s + "B"}},
       std::nullopt,
       1s},
      {"Alt+P, a digit and an arrow at once",
       {{100ms, esc("P1") + esc("[A")}},
       {{100ms, esc("P1") + esc("[A")}},
       std::nullopt,
       1s},
      {"another private report than the device attributes",
       {{100ms, esc("[?2026;2$y")}},
       {{100ms, esc("[?2026;2$y")}},
       std::nullopt,
       1s},
      {"UTF-8 whose continuation bytes are those of 8-bit introducers, at once",
       {{100ms, "\xd0\x9d\xd0\x90"}, {200ms, "\xc4\x9b"}, {300ms, "\xc3\x90"}},
       {{100ms, "\xd0\x9d\xd0\x90"}, {200ms, "\xc4\x9b"}, {300ms, "\xc3\x90"}},
       std::nullopt,
       1s},
      {"a status string one byte too long", {{20ms, longer}}, {{20ms, longer}}, std::nullopt, 1s},
      {"device attributes far too long",
       {{20ms, longAttributes}},
       {{20ms, longAttributes}},
       std::nullopt,
       1s},
      {"an answer begun before the limit that stops short",
       {{950ms, esc("P1$r")}},
       {{1200ms, esc("P1$r"), 950ms}},
       std::nullopt,
       1200ms},
      {"bytes before the question pass straight through",
       {{100ms, esc("")}, {200ms, kStyleAnswer}},
       {{100ms, esc("")}, {200ms, kStyleAnswer}},
       std::nullopt,
       1500ms,
       500ms},
  });
}

// Swallowed answers leave no gap or reordering: b and c, typed around the device attributes in one
// read, come out as "bc". A held Esc that turns out to be a key goes out when the next bytes
// settle it, ahead of them and with its own arrival time, which the decoder needs to tell Esc from
// Alt with a key.
TEST(CursorStyleProbeTest, KeysAroundTheAnswersKeepTheirOrder) {
  expectRuns({
      {"typed before, between and after",
       {{10ms, "a"}, {20ms, kStyleAnswer + "b" + kAttributes + "c"}, {40ms, "d"}},
       {{10ms, "a"}, {20ms, "bc"}, {40ms, "d"}},
       3,
       20ms},
      {"Esc just before the answers",
       {{100ms, esc("")}, {150ms, kStyleAnswer + kAttributes}},
       {{150ms, esc(""), 100ms}},
       3,
       150ms},
      {"Alt+P just before the answers",
       {{100ms, esc("P")}, {150ms, kStyleAnswer + kAttributes}},
       {{150ms, esc("P"), 100ms}},
       3,
       150ms},
      // The ESC that might have ended the user's string begins the answer.
      {"Alt+P and a digit just before the answers",
       {{100ms, esc("P1")}, {150ms, kStyleAnswer + kAttributes}},
       {{150ms, esc("P1"), 100ms}},
       3,
       150ms},
      {"Esc Esc, the first of them a key at once",
       {{100ms, esc("\x1b")}},
       {{100ms, esc("")}, {350ms, esc(""), 100ms}},
       std::nullopt,
       1s},
      {"an arrow inside the OSC string's terminator",
       {{100ms, esc("]1")}, {150ms, esc("[A")}},
       {{150ms, esc("]1"), 100ms}, {150ms, esc("[A")}},
       std::nullopt,
       1s},
      // The Esc goes on with the letter, but as typed 150 ms before it: the decoder sees
      // the gap, and the Esc key, not Alt with the letter.
      {"an Esc, then a letter well after it",
       {{100ms, "junk" + esc("")}, {250ms, "B"}},
       {{100ms, "junk"}, {250ms, esc(""), 100ms}, {250ms, "B"}},
       std::nullopt,
       1s},
      {"an Esc, then Alt+b 20 ms after it",
       {{100ms, esc("")}, {120ms, esc("b")}},
       {{120ms, esc(""), 100ms}, {120ms, esc("b")}},
       std::nullopt,
       1s},
      // The wait is over with the first: the second is the decoder's to drop.
      {"the answers twice in one read",
       {{20ms, kStyleAnswer + kAttributes + kStyleAnswer + kAttributes}},
       {{20ms, kStyleAnswer + kAttributes}},
       3,
       20ms},
  });
}

// The wakes the event loop sleeps until.
TEST(CursorStyleProbeTest, WakesWhenAHoldOrTheWaitRunsOut) {
  // Driven by hand, without Loop, to stop 1 ns short of each deadline.
  CursorStyleProbe probe;
  ArrivedBytes keys;
  EXPECT_EQ(shownWhen(probe.nextWake()), "never") << "nothing asked";
  probe.feed(0x1b, 1s, keys);
  EXPECT_EQ(test::shownBytes(bytesOf(keys)), test::shownBytes(esc("")))
      << "nothing asked, nothing held";

  // feed() adds to the list and doesn't empty it, so the Esc from before the question must go, or
  // the last check would find it.
  keys.clear();
  probe.asked(2s);
  EXPECT_EQ(shownWhen(probe.nextWake()), shownTime(3s)) << "the limit";
  // Starts a hold until 2100 + 250 = 2350 ms, which comes before the 3 s limit and so becomes the
  // next wake.
  probe.feed(0x1b, 2100ms, keys);
  EXPECT_EQ(shownWhen(probe.nextWake()), shownTime(2350ms));
  probe.feed('[', 2300ms, keys);
  EXPECT_EQ(shownWhen(probe.nextWake()), shownTime(2550ms)) << "the window runs from the last byte";
  probe.elapsed(2550ms - 1ns, keys);
  EXPECT_TRUE(probe.holding()) << "just before the window";
  // Completes the ESC and [ held so far into device attributes, so nothing is left to hold. The
  // next wake is then 2500 + 250 = 2750 ms, in place of the 3 s limit.
  for (const char byte : "?1;2c"sv) probe.feed(static_cast<std::uint8_t>(byte), 2500ms, keys);
  EXPECT_FALSE(probe.holding());
  EXPECT_EQ(shownWhen(probe.nextWake()), shownTime(2750ms))
      << "a window after the device attributes";
  probe.elapsed(2750ms - 1ns, keys);
  EXPECT_TRUE(probe.awaiting());
  // The deadline itself counts as over: 1 ns earlier the probe was still waiting.
  probe.elapsed(2750ms, keys);
  EXPECT_FALSE(probe.awaiting());
  EXPECT_EQ(shownWhen(probe.nextWake()), "never");
  EXPECT_EQ(test::shownBytes(bytesOf(keys)), test::shownBytes(""))
      << "the device attributes swallowed";
}

// The loop may read a byte that came with the wake before it calls elapsed().
TEST(CursorStyleProbeTest, AByteAfterAMissedWakeComesAfterWhatTheWakeLetsGo) {
  CursorStyleProbe probe;
  ArrivedBytes keys;
  probe.asked(0s);
  probe.feed(0x1b, 100ms, keys);
  // The hold on the Esc ends at exactly 350 ms. feed() has to notice this by itself, let the Esc
  // go first, and not join P to it as the start of a status string.
  probe.feed('P', 350ms, keys);
  EXPECT_EQ(keys, (ArrivedBytes{{0x1b, 100ms}, {'P', 350ms}})) << "the window was over";
  EXPECT_FALSE(probe.holding());

  keys.clear();
  // Comes at the 1 s limit, so the same check in feed() ends the wait and the Esc passes without a
  // hold.
  probe.feed(0x1b, 1s, keys);
  EXPECT_EQ(keys, (ArrivedBytes{{0x1b, 1s}})) << "the wait was over";
  EXPECT_FALSE(probe.awaiting());
}

// A second question after the first wait does not inherit its answers.
TEST(CursorStyleProbeTest, AskingAgainStartsANewWait) {
  CursorStyleProbe probe;
  ArrivedBytes keys;
  probe.asked(0s);
  for (const char byte : kAttributes) probe.feed(static_cast<std::uint8_t>(byte), 100ms, keys);
  // A window after the device attributes at 100 ms, which ends the first wait without a status
  // string.
  probe.elapsed(350ms, keys);
  ASSERT_FALSE(probe.awaiting());

  probe.asked(10s);
  EXPECT_EQ(shownWhen(probe.nextWake()), shownTime(11s));
  for (const char byte : kStyleAnswer) probe.feed(static_cast<std::uint8_t>(byte), 10100ms, keys);
  // Had the device attributes of the first wait still counted, the status string would have
  // completed the pair and ended this one.
  EXPECT_TRUE(probe.awaiting()) << "the device attributes not yet answered again";
  EXPECT_EQ(probe.cursorStyle(), 3);
  EXPECT_EQ(test::shownBytes(bytesOf(keys)), test::shownBytes(""));
}

}  // namespace
}  // namespace veskamorlin
