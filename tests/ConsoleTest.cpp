#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "console/Stops.h"
#include "support/FakeDevices.h"
#include "support/ScreenDump.h"

namespace veskamorlin {
namespace {

using test::FakeClock;
using test::milliseconds;
using test::padded;
using test::RecordingDisplay;
using test::rowText;
using test::ScriptedKeys;
using test::seconds;
using test::StringSink;

// The console on the in-memory screen, with the frame's text window.
struct ScreenConsole {
  FakeClock clock;
  ScriptedKeys keys{clock};
  RecordingDisplay display;
  Console console{{true, true, keys, clock, &display, nullptr}};

  ScreenConsole() {
    console.setColor(11, 0, 0);
    console.setTextWindow(5, 19);
  }
  const Screen& screen() const { return *console.screen(); }
  std::string row(int r) const { return rowText(screen(), r); }
};

constexpr long double kTick = 65536.0L * 1e9L / 1193182.0L;

TEST(ConsoleTest, RefusedAnswersLayout) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<std::string> rows;  // rows 5 on
    float value;
    int cursorRow;
  };
  const std::string prompt = "Key Race class in $thousands? ";
  const std::vector<Case> cases = {
      {"text after the number",
       "12 kg\r5\r",
       {std::string(24, ' ') + prompt + "12 kg", "", "Redo from start", prompt + "5"},
       5,
       9},
      {"overflow",
       "1e39\r7\r",
       {std::string(24, ' ') + prompt + "1e39", "", "Overflow", "Redo from start", prompt + "7"},
       7,
       10},
      {"type mismatch",
       "5.5%\r-2\r",
       {std::string(24, ' ') + prompt + "5.5%", "", "Type mismatch", "Redo from start",
        prompt + "-2"},
       -2,
       10},
      {"accepted at once", "3.4E38\r", {std::string(24, ' ') + prompt + "3.4E38", ""}, 3.4e38f, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenConsole s;
    s.keys.type(c.typed);
    s.console.tabTo(25);
    EXPECT_EQ(s.console.inputNumber("Key Race class in $thousands"), c.value);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(s.row(5 + static_cast<int>(i)), padded(c.rows[i])) << "row " << 5 + i;
    }
    EXPECT_EQ(s.screen().row(), c.cursorRow);
    EXPECT_EQ(s.screen().column(), 1);
  }
}

TEST(ConsoleTest, TextAnswers) {
  struct Case {
    std::string typed;
    Text value;
    int redos;
  };
  for (const Case& c : std::vector<Case>{{" y \r", "y", 0},
                                         {"y,\rn\r", "n", 1},
                                         {"\" y\"\r", " y", 0},
                                         {"\r", "", 0},
                                         {"   \r", "", 0}}) {
    FakeClock clock;
    ScriptedKeys keys(clock);
    StringSink sink;
    Console console({false, false, keys, clock, nullptr, &sink});
    keys.type(c.typed);
    EXPECT_EQ(console.inputText("Q"), c.value) << c.typed;
    console.present();
    std::size_t redos = 0;
    for (auto at = sink.text.find("Redo from start"); at != std::string::npos;
         at = sink.text.find("Redo from start", at + 1)) {
      ++redos;
    }
    EXPECT_EQ(redos, static_cast<std::size_t>(c.redos)) << sink.text;
  }
}

TEST(ConsoleTest, ThePromptWrapsWithoutTheFitRule) {
  ScreenConsole s;
  s.keys.type("\r");
  s.console.tabTo(70);
  s.console.inputText("Twelve chars");
  EXPECT_EQ(s.row(5), padded(std::string(69, ' ') + "Twelve char"));
  EXPECT_EQ(s.row(6), padded("s? "));
}

TEST(ConsoleTest, PauseLengthInTicks) {
  struct Case {
    int seconds;
    long long ticks;
  };
  for (const Case& c : std::vector<Case>{
           {1, 18}, {2, 36}, {3, 55}, {4, 73}, {5, 91}, {8, 146}, {10, 182}, {131071, 2385492}}) {
    ScreenConsole s;
    s.console.pause(c.seconds);
    const long double elapsed = static_cast<long double>(s.clock.now().count()) / kTick;
    EXPECT_NEAR(static_cast<double>(elapsed), static_cast<double>(c.ticks), 1e-6) << c.seconds;
  }
}

TEST(ConsoleTest, PauseEndsOnATickSoItIsAtMostOneTickShort) {
  // Shortly after a tick, and after half a year of a monotonic clock, where the products
  // of nanoseconds and timer clocks no longer fit in 64 bits.
  for (const long double startTick : {10.75L, 287'000'000.25L}) {
    ScreenConsole s;
    const auto start = Nanoseconds(static_cast<long long>(kTick * startTick));
    s.clock.advanceTo(start);
    s.console.pause(3);
    const long double ticks = static_cast<long double>((s.clock.now() - start).count()) / kTick;
    EXPECT_GT(ticks, 54.0L) << static_cast<double>(startTick);
    EXPECT_LE(ticks, 55.0L) << static_cast<double>(startTick);
  }
}

TEST(ConsoleTest, ANewKeyPressEndsAPauseAndStaysQueued) {
  ScreenConsole s;
  s.keys.type("q", seconds(1));
  s.console.pause(3);
  EXPECT_EQ(s.clock.now(), seconds(1));
  EXPECT_EQ(s.console.pollKey(), "q");
}

TEST(ConsoleTest, AKeyQueuedBeforeThePauseDoesNotShortenIt) {
  ScreenConsole s;
  s.keys.type("q");
  s.console.pause(3);
  EXPECT_GT(s.clock.now(), milliseconds(3000));
  EXPECT_EQ(s.console.pollKey(), "q");
}

TEST(ConsoleTest, PauseOfZeroOrLessWaitsForAKeyOnly) {
  for (int secondsArg : {0, -1, -32768, 131072}) {
    ScreenConsole s;
    s.keys.type("k", seconds(1000));
    s.console.pause(secondsArg);
    EXPECT_EQ(s.clock.now(), seconds(1000)) << secondsArg;
  }
}

// Byte 10 from a stream is no key at all; from the keyboard it is Ctrl+J, which ends
// insert mode. Ctrl+B to the start, Ctrl+R for insert, the line feed, then "X".
TEST(ConsoleTest, ALineFeedFromAStreamLeavesInsertModeOn) {
  struct Case {
    bool interactiveInput;
    const char* answer;
  };
  for (const Case& c : {Case{false, "Xab"}, Case{true, "Xb"}}) {
    SCOPED_TRACE(c.interactiveInput ? "keyboard" : "stream");
    FakeClock clock;
    ScriptedKeys keys(clock, c.interactiveInput ? ScriptedKeys::Bytes::Keyboard
                                                : ScriptedKeys::Bytes::Redirected);
    StringSink sink;
    Console console({c.interactiveInput, false, keys, clock, nullptr, &sink});
    keys.type("ab\x02\x12\nX\r");
    EXPECT_EQ(console.inputText("Q"), c.answer);
  }
}

// A script's answers never make the run wait, yet its transcript does not gather in
// memory to the end: it goes out in pieces of some tens of kilobytes at the questions,
// and the pieces make the same transcript.
TEST(ConsoleTest, ALongRedirectedRunWritesItsTranscriptAsItGoes) {
  class PieceSink final : public ByteSink {
   public:
    void write(std::string_view bytes) override { pieces.emplace_back(bytes); }
    std::vector<std::string> pieces;
  };
  constexpr int kRefused = 20000;
  FakeClock clock;
  ScriptedKeys keys(clock, ScriptedKeys::Bytes::Redirected);
  PieceSink sink;
  Console console({false, false, keys, clock, nullptr, &sink});
  std::string typed;
  for (int i = 0; i < kRefused; ++i) typed += "x\r";
  keys.type(typed + "25\r");
  EXPECT_EQ(console.inputNumber("Key Race class in $thousands"), 25);
  // Before any wait: pieces that came out at the questions, each just past the size.
  ASSERT_GT(sink.pieces.size(), 3u);
  for (const std::string& piece : sink.pieces) {
    EXPECT_GE(piece.size(), std::size_t{64} * 1024);
    EXPECT_LT(piece.size(), std::size_t{65} * 1024);
  }
  console.present();
  std::string whole;
  for (const std::string& piece : sink.pieces) whole += piece;
  std::size_t asked = 0;
  for (std::size_t at = whole.find("Redo from start"); at != std::string::npos;
       at = whole.find("Redo from start", at + 1)) {
    ++asked;
  }
  EXPECT_EQ(asked, static_cast<std::size_t>(kRefused));
}

TEST(ConsoleTest, PauseOnRedirectedInputSleepsItsFullLength) {
  FakeClock clock;
  ScriptedKeys keys(clock);
  StringSink sink;
  Console console({false, false, keys, clock, nullptr, &sink});
  keys.type("x", milliseconds(10));
  console.pause(3);
  EXPECT_GT(clock.now(), milliseconds(3000));
}

// A reader that closes the pipe during a pause: the run ends then, not 3 s later at the
// next write. The devices' sleep ends early when the reader goes; the console looks.
TEST(ConsoleTest, PauseOnRedirectedInputEndsWhenTheReaderGoes) {
  static constexpr Nanoseconds kReaderGoes = milliseconds(1000);
  class ClosingClock final : public Clock {
   public:
    Nanoseconds now() override { return now_; }
    void sleepUntil(Nanoseconds when) override {
      now_ = std::max(now_, std::min(when, kReaderGoes));
    }

   private:
    Nanoseconds now_{0};
  };
  class ClosingSink final : public ByteSink {
   public:
    explicit ClosingSink(Clock& clock) : clock_(clock) {}
    void write(std::string_view) override {}
    bool readerGone() override { return clock_.now() >= kReaderGoes; }

   private:
    Clock& clock_;
  };
  ClosingClock clock;
  FakeClock keysClock;  // redirected input is not looked at during a pause
  ScriptedKeys keys(keysClock);
  ClosingSink sink(clock);
  Console console({false, false, keys, clock, nullptr, &sink});
  EXPECT_THROW(console.pause(3), OutputLost);
  EXPECT_EQ(clock.now(), kReaderGoes);
}

TEST(ConsoleTest, PollKey) {
  ScreenConsole s;
  EXPECT_EQ(s.console.pollKey(), "");
  s.keys.press(Key::extended(59));
  s.keys.type("a\r");
  s.keys.press(Key::ctrlBreak());
  s.keys.type("\x03");
  s.keys.press(Key::unknown());
  s.keys.type("\xFD");
  s.keys.press(Key::extended(extended_code::kCtrlLeft));
  EXPECT_EQ(s.console.pollKey(), std::string("\0;", 2));
  EXPECT_EQ(s.console.pollKey(), "a");
  EXPECT_EQ(s.console.pollKey(), "\r");
  EXPECT_EQ(s.console.pollKey(), "\x03");  // Ctrl+Break skipped, Ctrl+C returned
  EXPECT_EQ(s.console.pollKey(), "");      // unknown key, taken
  EXPECT_EQ(s.console.pollKey(), "");      // 253, taken
  EXPECT_EQ(s.console.pollKey(), std::string("\0s", 2));
  EXPECT_EQ(s.keys.keysLeft(), 0u);
}

// A poll takes any byte of redirected input as its key, a line feed too; only an answer
// skips line feeds.
TEST(ConsoleTest, PollKeyTakesALineFeedOfRedirectedInput) {
  FakeClock clock;
  ScriptedKeys keys(clock, ScriptedKeys::Bytes::Redirected);
  StringSink sink;
  Console console({false, false, keys, clock, nullptr, &sink});
  keys.type("\nA\n\r");
  EXPECT_EQ(console.pollKey(), "\n");
  EXPECT_EQ(console.inputText("Name of Horse"), "A");
}

TEST(ConsoleTest, PollKeyAtTheEndOfRedirectedInputEndsNormally) {
  FakeClock clock;
  ScriptedKeys keys(clock);
  StringSink sink;
  Console console({false, false, keys, clock, nullptr, &sink});
  keys.type("z");
  Text first;
  const int status = console.run([&] {
    first = console.pollKey();
    console.pollKey();
    ADD_FAILURE() << "pollKey returned at the end of the input";
  });
  EXPECT_EQ(first, "z");
  EXPECT_EQ(status, kExitNormal);
  EXPECT_EQ(sink.text, "");
}

TEST(ConsoleTest, BreakAsTheFirstKeyAndAfterThreeCharacters) {
  for (const std::string typed : {"\x03", "abc\x03"}) {
    SCOPED_TRACE(typed);
    ScreenConsole s;
    s.keys.type(typed);
    s.keys.type("zz");  // typed ahead after the break: discarded
    s.keys.type("k", seconds(5));
    s.console.tabTo(25);
    const int status = s.console.run([&] { s.console.inputText("Name of Horse"); });
    EXPECT_EQ(status, kExitBreak);
    const std::string entered = typed.substr(0, typed.size() - 1);
    EXPECT_EQ(s.row(5), padded(std::string(24, ' ') + "Name of Horse? " + entered + "*Break*"));
    EXPECT_EQ(s.row(6), padded("Hit any key to return to system"));
    EXPECT_EQ(s.screen().row(), 7);
    EXPECT_EQ(s.keys.keysLeft(), 0u);  // the final wait took the key pressed at 5 s
    EXPECT_EQ(s.display.frames.back().cursor, CursorShape::Original);
    EXPECT_EQ(s.display.finishes, 1);  // after the last frame, once
  }
}

TEST(ConsoleTest, StopsOnRedirectedOutputWriteTheirTextAndDoNotWait) {
  FakeClock clock;
  ScriptedKeys keys(clock);
  StringSink sink;
  Console console({true, false, keys, clock, nullptr, &sink});
  keys.type("ab\x03");
  keys.type("k", seconds(5));
  EXPECT_EQ(console.run([&] { console.inputText("Q"); }), kExitBreak);
  EXPECT_EQ(sink.text, "Q? ab*Break*");
  EXPECT_EQ(keys.keysLeft(), 1u);
}

// Keys from the keyboard, output to a file: the stream gets no BEL, the display of the
// keys' terminal rings, once for what came together (Ctrl+G and Ctrl+L typed in one go), and
// again for a bell after the next wait.
TEST(ConsoleTest, BellsOfARedirectedOutputRingWhereTheKeysAreTyped) {
  FakeClock clock;
  ScriptedKeys keys(clock);
  StringSink sink;
  RecordingDisplay keyboardsTerminal;
  Console console({true, false, keys, clock, &keyboardsTerminal, &sink});
  keys.type("a\x07\x0c");
  keys.type("\x07", seconds(1));
  keys.type("\r", seconds(2));
  EXPECT_EQ(console.inputText("Q"), "a");
  EXPECT_EQ(keyboardsTerminal.bells, 2);
  EXPECT_TRUE(keyboardsTerminal.frames.empty());
  EXPECT_EQ(sink.text.find('\x07'), std::string::npos);
}

TEST(ConsoleTest, InputPastEndOfFile) {
  FakeClock clock;
  ScriptedKeys keys(clock);
  StringSink sink;
  Console console({false, false, keys, clock, nullptr, &sink});
  // What was typed of the cut-off answer shows before the report, as on a screen.
  keys.type("12\r3");
  float first = 0;
  const int status = console.run([&] {
    first = console.inputNumber("One");
    console.inputNumber("Two");
  });
  EXPECT_EQ(first, 12);
  EXPECT_EQ(status, kExitFatal);
  EXPECT_EQ(
      sink.text,
      "One? 12\r\nTwo? 3\r\nInput past end of file in module VESKAMOR at address 0002:0060\r\n");
}

// Whether the console tells that redirected input ended in an answer among line feeds
// with no carriage return anywhere: the run polls `polls` times, asks for a name and a
// number, then polls until the input ends.
TEST(ConsoleTest, AnAnswerEndedAmongLineFeedsIsTold) {
  struct Case {
    const char* name;
    const char* typed;
    bool interactiveInput;
    int polls;
    int status;
    bool told;
  };
  const Case cases[] = {
      {"line feeds only, the answers run together", "x\nA\n25\n", false, 1, kExitFatal, true},
      {"a line feed taken by the title's poll", "\n", false, 1, kExitFatal, true},
      {"one carriage return among the line feeds", "x\nA\r25\n", false, 1, kExitFatal, false},
      {"a carriage return as the last byte", "x\nA\n25\n\r", false, 1, kExitFatal, false},
      {"a carriage return taken by a poll", "\r\nA\n", false, 1, kExitFatal, false},
      {"no line feed at all", "xA", false, 1, kExitFatal, false},
      {"every line ended with both", "xA\r\n25\r\n", false, 1, kExitNormal, false},
      {"ending at the title", "", false, 1, kExitNormal, false},
      {"line feeds only, ending at a poll", "\n\n", false, 3, kExitNormal, false},
      {"Ctrl+J from the keyboard", "x\nA\n", true, 1, kExitFatal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    ScriptedKeys keys(clock, c.interactiveInput ? ScriptedKeys::Bytes::Keyboard
                                                : ScriptedKeys::Bytes::Redirected);
    StringSink sink;
    Console console({c.interactiveInput, false, keys, clock, nullptr, &sink});
    keys.type(c.typed);
    keys.endInput();
    const int status = console.run([&] {
      for (int poll = 0; poll < c.polls; ++poll) console.pollKey();
      console.inputText("Name");
      console.inputNumber("Class");
      for (;;) console.pollKey();
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(console.answerEndedAmongLineFeeds(), c.told);
    // The transcript is the same whether it is told or not.
    EXPECT_EQ(sink.text.find("carriage"), std::string::npos);
  }
}

TEST(ConsoleTest, IllegalFunctionCallIsReported) {
  FakeClock clock;
  ScriptedKeys keys(clock);
  StringSink sink;
  Console console({false, false, keys, clock, nullptr, &sink});
  EXPECT_EQ(console.run([&] { console.setColor(11, 16, 0); }), kExitFatal);
  EXPECT_EQ(sink.text.substr(0, 25), "\r\nIllegal function call i");
}

TEST(ConsoleTest, TheFinalWaitHappensOnlyWhenBothSidesAreTheConsole) {
  struct Case {
    bool input, output;
    bool waits;
  };
  for (const Case& c : std::vector<Case>{
           {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}}) {
    FakeClock clock;
    ScriptedKeys keys(clock);
    StringSink sink;
    RecordingDisplay display;
    Console console({c.input, c.output, keys, clock, c.output ? &display : nullptr,
                     c.output ? nullptr : &sink});
    keys.type("k", seconds(9));
    EXPECT_EQ(console.run([&] { console.raiseError(ErrorCode::Overflow); }), kExitFatal);
    EXPECT_EQ(keys.keysLeft(), c.waits ? 0u : 1u) << c.input << c.output;
    EXPECT_EQ(sink.text.find("Hit any key"), std::string::npos);
  }
}

TEST(ConsoleTest, TheNormalEndWritesNothing) {
  FakeClock clock;
  ScriptedKeys keys(clock);
  StringSink sink;
  Console console({true, false, keys, clock, nullptr, &sink});
  EXPECT_EQ(console.run([&] { console.endProgram(); }), kExitNormal);
  EXPECT_EQ(sink.text, "");
}

}  // namespace
}  // namespace veskamorlin
