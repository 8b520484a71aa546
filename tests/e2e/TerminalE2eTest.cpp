// The real program in a pseudo-terminal, read back through a terminal emulator: what a
// user at an xterm-like terminal sees and what the terminal is left in afterwards.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/PtyProgram.h"
#include "kit/TestKit.h"
#include "support/ScreenDump.h"
#include "support/VtermScreen.h"

#ifndef VESKAMORLIN_PROGRAM
#error "VESKAMORLIN_PROGRAM must name the built program"
#endif
#ifndef VESKAMORLIN_FIXTURE_DIR
#error "VESKAMORLIN_FIXTURE_DIR must name tests/fixtures"
#endif

namespace veskamorlin::test {
namespace {

constexpr int kRows = 25;
constexpr int kBreakStatus = 130;       // the break is reported as shells report an interrupt
constexpr int kOutputLostStatus = 141;  // as a shell reports a program killed by SIGPIPE
// Worked horse A, from the title's key to the continuation answer "n".
const char* const kHorseAKeys = " A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\rn\r";

const char* const kAnyKeyPrompt = "Press any key when you are ready to continue...";
const char* const kNamePrompt = "Name of Horse? ";

// Keys as an xterm sends them.
const char* const kLeft = "\x1b[D";     // Left
const char* const kInsert = "\x1b[2~";  // Ins

// ---------------------------------------------------------------------------------------
// Screens compared with the golden fixtures: 25 rows of characters, then 25 of attributes.

struct ScreenLayers {
  std::vector<std::string> characters;
  std::vector<std::string> attributes;
};

std::vector<std::string> lines(const std::string& text) {
  return splitLines(text);
}

ScreenLayers fixtureLayers(const std::string& name) {
  const std::string path = std::string(VESKAMORLIN_FIXTURE_DIR) + "/" + name;
  const FixtureLayers fixture = readFixture(path);
  if (!fixture.found) ADD_FAILURE() << "no fixture " << path;
  return {fixture.characters, fixture.attributes};
}

ScreenLayers shownLayers(const VtermScreen& screen) {
  std::vector<std::string> characters = lines(screen.dumpCharacters());
  std::vector<std::string> attributes = lines(screen.dumpAttributes());
  characters.resize(kRows);
  attributes.resize(kRows);
  return {characters, attributes};
}

// The rows that differ, expected beside shown; empty when the screens agree as seen.
std::string differences(const ScreenLayers& expected, const ScreenLayers& shown) {
  std::ostringstream report;
  auto compare = [&report](const char* layer, const std::vector<std::string>& want,
                           const std::vector<std::string>& got) {
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (want[i] == got[i]) continue;
      report << layer << " row " << i + 1 << "\n  expected |" << want[i] << "|\n  shown    |"
             << got[i] << "|\n";
    }
  };
  compare("characters", expected.characters, shown.characters);
  std::vector<std::string> wantAttributes = expected.attributes;
  std::vector<std::string> gotAttributes = shown.attributes;
  for (std::size_t i = 0; i < wantAttributes.size() && i < expected.characters.size(); ++i) {
    wantAttributes[i] = test::visibleAttributes(wantAttributes[i], expected.characters[i]);
    if (i < gotAttributes.size()) {
      gotAttributes[i] = test::visibleAttributes(gotAttributes[i], expected.characters[i]);
    }
  }
  compare("attributes", wantAttributes, gotAttributes);
  return report.str();
}

std::string blankRow() {
  return std::string(80, ' ');
}

// ---------------------------------------------------------------------------------------
// The harness itself, on ordinary programs.

struct RunCase {
  const char* name;
  std::vector<std::string> command;  // program and arguments
  const char* shownOnRow1;
  int status;
};

TEST(PtyProgramTest, ShowsWhatAProgramWritesAndHowItEnded) {
  const RunCase cases[] = {
      {"echo", {"/bin/echo", "hello pty"}, "hello pty", 0},
      {"exit status", {"/bin/sh", "-c", "printf ready; exit 3"}, "ready", 3},
      {"killed by a signal", {"/bin/sh", "-c", "printf bye; kill -TERM $$"}, "bye", 128 + SIGTERM},
      {"box drawing in UTF-8",
       {"/bin/sh", "-c", "printf '\\342\\225\\224\\342\\225\\220'"},
       "╔═",
       0},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProgram::Options options;
    options.arguments.assign(c.command.begin() + 1, c.command.end());
    PtyProgram program(c.command.front(), options);
    EXPECT_EQ(program.waitForExit(), c.status);
    EXPECT_TRUE(program.waitForText(1, 1, c.shownOnRow1, PtyProgram::Duration{0}));
  }
}

TEST(PtyProgramTest, TypedBytesReachTheProgram) {
  PtyProgram program("/bin/cat");
  program.send("abc\r");
  // The line discipline echoes the line on row 1; cat writes it back on row 2.
  ASSERT_TRUE(program.waitForText(2, 1, "abc"));
  EXPECT_EQ(program.screen().rowText(1).substr(0, 4), "abc ");
  program.send("\x04");  // end of file for a canonical-mode terminal
  EXPECT_EQ(program.waitForExit(), 0);
}

TEST(PtyProgramTest, SgrColoursAndCursorPlacesReachTheEmulator) {
  PtyProgram::Options options;
  options.arguments = {"-c", "printf '\\033[3;5H\\033[5;91;40mX\\033[0m\\033[?25l'; read x"};
  PtyProgram program("/bin/sh", options);
  ASSERT_TRUE(program.waitFor([](const VtermScreen& screen) { return !screen.cursorVisible(); },
                              "the cursor hidden"));
  const VtermScreen::Cell cell = program.screen().cell(3, 5);
  EXPECT_EQ(cell.character, U'X');
  EXPECT_EQ(cell.foreground, 12);
  EXPECT_EQ(cell.background, 0);
  EXPECT_TRUE(cell.blink);
  EXPECT_EQ(program.screen().cursorRow(), 3);
  EXPECT_EQ(program.screen().cursorColumn(), 6);
}

TEST(PtyProgramTest, EnvironmentIsTheOneGiven) {
  const char* const script =
      "printf '%s|%s|%s|%s' \"$TERM\" \"$LANG\" \"$LC_ALL\" \"${COLORTERM-none}\"";
  {
    PtyProgram::Options options;
    options.arguments = {"-c", script};
    PtyProgram program("/bin/sh", options);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(program.waitForText(1, 1, "xterm-256color|C.UTF-8|C.UTF-8|none"));
  }
  {
    PtyProgram::Options options;
    options.arguments = {"-c", script};
    options.environment["TERM"] = "linux";
    options.environment["COLORTERM"] = "truecolor";
    PtyProgram program("/bin/sh", options);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(program.waitForText(1, 1, "linux|C.UTF-8|C.UTF-8|truecolor"));
  }
}

TEST(PtyProgramTest, ResizeReachesTheProgramAsSigwinch) {
  PtyProgram::Options options;
  options.arguments = {"-c", "trap 'stty size' WINCH; stty size; while :; do sleep 0.01; done"};
  PtyProgram program("/bin/sh", options);
  ASSERT_TRUE(program.waitForText(1, 1, "25 80"));
  program.resize(30, 100);
  ASSERT_TRUE(program.waitForText(2, 1, "30 100"));
  EXPECT_TRUE(program.waitForText(30, 1, " ", PtyProgram::Duration{0}));  // the emulator grew
}

TEST(PtyProgramTest, TermiosComparisonSeesWhatAProgramLeavesChanged) {
  struct Case {
    const char* name;
    const char* script;
    bool same;
  };
  const Case cases[] = {
      {"left in raw mode", "stty raw -echo", false},
      {"put back as found", "saved=$(stty -g); stty raw -echo; stty \"$saved\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProgram::Options options;
    options.arguments = {"-c", c.script};
    PtyProgram program("/bin/sh", options);
    ASSERT_EQ(program.waitForExit(), 0);
    ASSERT_TRUE(program.termiosAfter().has_value());
    const ::testing::AssertionResult same =
        sameTermios(program.termiosBefore(), *program.termiosAfter());
    EXPECT_EQ(static_cast<bool>(same), c.same) << same.message();
    if (!c.same) {
      EXPECT_NE(std::string(same.message()).find("-ICANON"), std::string::npos) << same.message();
      EXPECT_NE(std::string(same.message()).find("-ECHO"), std::string::npos) << same.message();
    }
  }
}

TEST(PtyProgramTest, FailedWaitShowsTheScreen) {
  PtyProgram::Options options;
  options.arguments = {"-c", "echo 'on the screen'; read x"};
  PtyProgram program("/bin/sh", options);
  ASSERT_TRUE(program.waitForText(1, 1, "on the screen"));
  const ::testing::AssertionResult result =
      program.waitForText(3, 1, "never shown", PtyProgram::Duration{100});
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("|on the screen"), std::string::npos)
      << result.message();
}

TEST(PtyProgramTest, WaitFailsAtOnceWhenTheProgramEnds) {
  PtyProgram program("/bin/true");
  const ::testing::AssertionResult result = program.waitForText(1, "never shown");
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("ended with status 0"), std::string::npos)
      << result.message();
}

TEST(PtyProgramTest, AProgramThatCannotBeStartedThrows) {
  EXPECT_THROW(PtyProgram("/nonexistent/veskamorlin"), std::system_error);
}

// Under the sanitizers a report lands in a file, and a file there fails the test.
TEST(PtyProgramTest, ASanitizerReportFailsTheTest) {
  PtyProgram::Options options;
  options.environment["ASAN_OPTIONS"] = "halt_on_error=1";
  // A stand-in for a sanitizer writing its report where it was told to.
  options.arguments = {"-c", "path=${ASAN_OPTIONS##*log_path=}; echo 'ERROR: boom' > \"$path.42\""};
  EXPECT_NONFATAL_FAILURE(
      {
        PtyProgram program("/bin/sh", options);
        EXPECT_EQ(program.waitForExit(), 0);
      },
      "ERROR: boom");
}

TEST(PtyProgramTest, DestructorEndsARunningProgram) {
  pid_t pid;
  {
    PtyProgram::Options options;
    options.arguments = {"-c", "echo up; exec sleep 1000"};
    PtyProgram program("/bin/sh", options);
    ASSERT_TRUE(program.waitForText(1, 1, "up"));
    pid = program.pid();
  }
  const int result = ::kill(pid, 0);
  const int error = errno;
  EXPECT_EQ(result, -1);  // killed and reaped: no such process any more
  EXPECT_EQ(error, ESRCH);
}

// ---------------------------------------------------------------------------------------
// The program.

class TerminalE2eTest : public ::testing::Test {
 protected:
  // Until the title's prompt is there, keys would meet the line discipline's cooked mode
  // instead of the program's own keyboard handling.
  ::testing::AssertionResult awaitTitle() { return program_.waitForText(23, 18, kAnyKeyPrompt); }

  // The name question, waiting for a key.
  ::testing::AssertionResult awaitNamePrompt() {
    if (::testing::AssertionResult title = awaitTitle(); !title) return title;
    program_.send(" ");
    return awaitEntry(5, 25, kNamePrompt);
  }

  // A prompt at a place, with the cursor waiting right after it: the cursor shows only
  // while an entry waits for a key.
  ::testing::AssertionResult awaitEntry(int row, int column, const std::string& prompt) {
    if (::testing::AssertionResult shown = program_.waitForText(row, column, prompt); !shown) {
      return shown;
    }
    const int cursorColumn = column + static_cast<int>(prompt.size());
    return program_.waitFor(
        [row, cursorColumn](const VtermScreen& screen) {
          return screen.cursorVisible() && screen.cursorRow() == row &&
                 screen.cursorColumn() == cursorColumn;
        },
        "the cursor waiting after the prompt");
  }

  // The program runs the terminal in raw mode: keys one by one, unechoed, the break keys
  // as bytes. Also what makes the comparison of before and after worth anything.
  void expectRawMode() {
    const termios now = program_.termiosNow();
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // The program sends its own CR LF; the system's output processing would double the CR.
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
  }

  void expectTerminalGivenBack() {
    ASSERT_TRUE(program_.termiosAfter().has_value());
    EXPECT_TRUE(sameTermios(program_.termiosBefore(), *program_.termiosAfter()));
    EXPECT_TRUE(program_.screen().cursorVisible()) << program_.describeScreen();
    // xterm's entry has a keypad transmit mode: taken at the start, given back last.
    const std::string& bytes = program_.transcript();
    const std::size_t taken = bytes.rfind("\x1b[?1h\x1b=");
    ASSERT_NE(taken, std::string::npos) << "keypad transmit was never taken";
    EXPECT_NE(bytes.find("\x1b[?1l\x1b>", taken), std::string::npos)
        << "keypad transmit was not given back";
  }

  const VtermScreen& screen() const { return program_.screen(); }

  PtyProgram program_{VESKAMORLIN_PROGRAM};
};

TEST_F(TerminalE2eTest, TitleScreen) {
  ASSERT_TRUE(awaitTitle());
  const ScreenLayers expected = fixtureLayers("title.screen");
  // The whole screen, not just the prompt: the title may still be on its way.
  const ::testing::AssertionResult shown = program_.waitFor(
      [&](const VtermScreen& s) { return differences(expected, shownLayers(s)).empty(); },
      "the screen of title.screen");
  EXPECT_TRUE(shown) << differences(expected, shownLayers(screen()));
  EXPECT_FALSE(screen().cursorVisible());

  // The blinking colour covers the title's 30 cells and nothing of the box around them.
  struct CellCase {
    int column;
    char32_t character;
    int foreground;
    bool blink;
  };
  const CellCase cells[] = {
      {23, U'║', 11, false}, {24, U' ', 12, true}, {28, U'V', 12, true},
      {48, U'N', 12, true},  {53, U' ', 12, true}, {54, U'║', 11, false},
  };
  for (const CellCase& c : cells) {
    SCOPED_TRACE(::testing::Message() << "row 5 column " << c.column);
    const VtermScreen::Cell cell = screen().cell(5, c.column);
    EXPECT_EQ(cell.character, c.character);
    EXPECT_EQ(cell.background, 0);
    // A blank's colour and blink cannot be seen; only its background can.
    if (c.character == U' ') continue;
    EXPECT_EQ(cell.foreground, c.foreground);
    EXPECT_EQ(cell.blink, c.blink);
  }
}

TEST_F(TerminalE2eTest, KeyEndsTheTitleAndTheFrameAppears) {
  ASSERT_TRUE(awaitTitle());
  program_.send(" ");
  ASSERT_TRUE(awaitEntry(5, 25, kNamePrompt));
  // The frame alone, and on row 5 the name question in the frame's colour, so that row's
  // attributes stay as the fixture has them.
  ScreenLayers expected = fixtureLayers("frame.screen");
  expected.characters[4] = std::string(24, ' ') + kNamePrompt + std::string(41, ' ');
  const ::testing::AssertionResult shown = program_.waitFor(
      [&](const VtermScreen& s) { return differences(expected, shownLayers(s)).empty(); },
      "the frame of frame.screen with the name question");
  EXPECT_TRUE(shown) << differences(expected, shownLayers(screen()));
  EXPECT_TRUE(screen().cursorVisible());
  EXPECT_EQ(screen().cursorRow(), 5);
  EXPECT_EQ(screen().cursorColumn(), 40);
  EXPECT_EQ(screen().cursorShape(), VtermScreen::CursorShape::Underline);
}

TEST_F(TerminalE2eTest, WorkedHorseATypedAsKeys) {
  ASSERT_TRUE(awaitTitle());
  expectRawMode();
  program_.send(" A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\r");
  ASSERT_TRUE(program_.waitForText(8, 17, "VESKAMORLIN Rating for A: "));
  // A key pressed during the first pause ends it and stays queued for the next answer.
  program_.send("n");
  ASSERT_TRUE(program_.waitForText(8, 17, "VESKAMORLIN Rating for A:  119 "));
  EXPECT_EQ(screen().rowText(8),
            std::string(16, ' ') + "VESKAMORLIN Rating for A:  119 " + std::string(33, ' '));
  ASSERT_TRUE(awaitEntry(14, 8, "Do you wish to handicap another horse at this time (y or n)? n"));
  for (const int row : {9, 10, 11, 12, 13}) EXPECT_EQ(screen().rowText(row), blankRow()) << row;

  program_.send("\r");
  EXPECT_EQ(program_.waitForExit(), 0);
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(screen().rowText(row), blankRow()) << "row " << row << "\n"
                                                 << program_.describeScreen();
  }
  expectTerminalGivenBack();
}

TEST_F(TerminalE2eTest, RefusedNumberAnswerIsAskedAgainAtColumn1) {
  ASSERT_TRUE(awaitNamePrompt());
  program_.send("A\r");
  ASSERT_TRUE(awaitEntry(10, 25, "Key Race class in $thousands? "));
  program_.send("12 kg\r");
  ASSERT_TRUE(program_.waitForText(12, 1, "Redo from start"));
  ASSERT_TRUE(awaitEntry(13, 1, "Key Race class in $thousands? "));
  EXPECT_EQ(screen().rowText(10),
            std::string(24, ' ') + "Key Race class in $thousands? 12 kg" + std::string(21, ' '));
  EXPECT_EQ(screen().rowText(11), blankRow());
  EXPECT_EQ(screen().rowText(12), "Redo from start" + std::string(65, ' '));

  // The second answer is taken and the dialogue goes on below it.
  program_.send("25\r");
  ASSERT_TRUE(awaitEntry(15, 25, "Key Race speed rating? "));
}

TEST_F(TerminalE2eTest, EscErasesTheAnswer) {
  ASSERT_TRUE(awaitNamePrompt());
  program_.send("abc");
  ASSERT_TRUE(program_.waitForText(5, 25, "Name of Horse? abc"));
  program_.send("\x1b");  // Esc alone: a key once nothing else follows within the timeout
  ASSERT_TRUE(program_.waitFor(
      [](const VtermScreen& s) {
        return s.rowText(5) == std::string(24, ' ') + kNamePrompt + std::string(41, ' ') &&
               s.cursorVisible() && s.cursorColumn() == 40;
      },
      "the answer erased"));
  program_.send("Bo\r25\r88\r");
  EXPECT_TRUE(program_.waitForText(6, 10, "Does today's jockey for Bo win, on average:"));
}

// Alt with a key the PC has no Alt code for is one key the entry ignores: the answer
// stays as it is and no bell rings, whatever the key would do alone. Each arrives in one
// write, as a terminal sends it.
TEST_F(TerminalE2eTest, AltWithKeysOfNoAltCodeLeavesTheAnswerAlone) {
  ASSERT_TRUE(awaitNamePrompt());
  program_.send("abc");
  ASSERT_TRUE(program_.waitForText(5, 25, "Name of Horse? abc"));
  const int bellsBefore = screen().bells();
  for (const char* alt : {"\x1b\x7f", "\x1b\r", "\x1b\t", "\x1b,", "\x1b."}) program_.send(alt);
  // A key behind them shows they were all read.
  program_.send("d");
  ASSERT_TRUE(program_.waitForText(5, 25, "Name of Horse? abcd"));
  EXPECT_EQ(screen().rowText(5),
            std::string(24, ' ') + kNamePrompt + "abcd" + std::string(37, ' '));
  EXPECT_EQ(screen().bells(), bellsBefore);
}

TEST_F(TerminalE2eTest, ArrowAndInsEditTheAnswer) {
  ASSERT_TRUE(awaitNamePrompt());
  program_.send("Bb");
  ASSERT_TRUE(program_.waitForText(5, 25, "Name of Horse? Bb"));
  EXPECT_EQ(screen().cursorShape(), VtermScreen::CursorShape::Underline);
  program_.send(kLeft);
  ASSERT_TRUE(program_.waitFor(
      [](const VtermScreen& s) { return s.cursorVisible() && s.cursorColumn() == 41; },
      "the cursor on the second letter"));
  program_.send(kInsert);
  ASSERT_TRUE(program_.waitFor(
      [](const VtermScreen& s) {
        return s.cursorVisible() && s.cursorShape() == VtermScreen::CursorShape::Block;
      },
      "the insert cursor"));
  program_.send("o");
  ASSERT_TRUE(program_.waitForText(5, 25, "Name of Horse? Bob"));
  program_.send("\r");
  // Every entry starts in overwrite mode again.
  ASSERT_TRUE(awaitEntry(10, 25, "Key Race class in $thousands? "));
  EXPECT_EQ(screen().cursorShape(), VtermScreen::CursorShape::Underline);
  program_.send("25\r88\r");
  EXPECT_TRUE(program_.waitForText(6, 10, "Does today's jockey for Bob win, on average:"));
}

// The editing keys as terminals send them: Ctrl+Left, Del, Home, End, Backspace (DEL).
TEST_F(TerminalE2eTest, WordMovesDeleteHomeEndAndBackspace) {
  ASSERT_TRUE(awaitNamePrompt());
  program_.send("one two");
  ASSERT_TRUE(program_.waitForText(5, 25, "Name of Horse? one two"));
  program_.send("\x1b[1;5D");  // Ctrl+Left: to the start of "two"
  program_.send("\x1b[3~");    // Del
  program_.send("\x1b[H");     // Home
  program_.send("X");
  ASSERT_TRUE(program_.waitForText(5, 25, "Name of Horse? Xne wo "));
  program_.send("\x1bOF");  // End, in the application cursor form
  program_.send("\x7f");    // Backspace
  ASSERT_TRUE(program_.waitForText(5, 25, "Name of Horse? Xne w "));
  program_.send("\r25\r88\r");
  EXPECT_TRUE(program_.waitForText(6, 10, "Does today's jockey for Xne w win, on average:"));
}

TEST_F(TerminalE2eTest, CtrlCStopsWithBreakAndGivesTheTerminalBack) {
  ASSERT_TRUE(awaitNamePrompt());
  expectRawMode();
  program_.send("ab\x03");
  ASSERT_TRUE(program_.waitForText(5, 25, "Name of Horse? ab*Break*"));
  ASSERT_TRUE(program_.waitForText(6, 1, "Hit any key to return to system"));
  // Keys typed during the short delay before the wait are thrown away, so the key is
  // pressed again until the program takes one.
  EXPECT_EQ(program_.pressUntilExit(" "), kBreakStatus);
  // The stop leaves the screen as it was.
  EXPECT_TRUE(program_.waitForText(5, 25, "Name of Horse? ab*Break*", PtyProgram::Duration{0}));
  expectTerminalGivenBack();
}

// kitty's own numbers for the keypad's keys and for Ctrl+Pause, as it sends them once
// asked for escape codes told apart: the title's wait lets the break go, an answer stops.
TEST_F(TerminalE2eTest, KittysKeypadEditsAndTakesTheAnswerAndItsCtrlPauseBreaks) {
  ASSERT_TRUE(awaitTitle());
  program_.send("\x1b[57362;5u");  // CSI: Ctrl+Pause
  ASSERT_TRUE(awaitNamePrompt());
  program_.send("Kp\x1b[57423uB");  // CSI: KP_Home
  ASSERT_TRUE(program_.waitForText(5, 25, "Name of Horse? Bp "));
  program_.send("\x1b[57414;129u");  // CSI: KP_Enter with Num Lock on
  ASSERT_TRUE(awaitEntry(10, 25, "Key Race class in $thousands? "));
  program_.send("25\x1b[57417u4");  // CSI: KP_Left
  ASSERT_TRUE(program_.waitForText(10, 25, "Key Race class in $thousands? 24 "));
  program_.send("\x1b[57362;133u");  // CSI: Ctrl+Pause with Num Lock on
  ASSERT_TRUE(program_.waitForText(10, 25, "Key Race class in $thousands? 24*Break*"));
  EXPECT_EQ(program_.pressUntilExit(" "), kBreakStatus);
}

TEST_F(TerminalE2eTest, SigtermAtTheNameQuestionGivesTheTerminalBack) {
  ASSERT_TRUE(awaitNamePrompt());
  expectRawMode();
  program_.signal(SIGTERM);
  EXPECT_EQ(program_.waitForExit(), 128 + SIGTERM);
  expectTerminalGivenBack();
}

// Polls a condition that the screen cannot show (the line discipline's settings of a
// stopped program); the timeout only bounds a failure.
bool eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    ::usleep(5'000);
  }
  return condition();
}

// Keys typed at the notice would answer questions nobody sees: they are dropped with a
// bell, and the screen comes back as it was. The break key still goes through.
TEST_F(TerminalE2eTest, ATooSmallWindowShowsANoticeAndHoldsTheKeysBack) {
  ASSERT_TRUE(awaitNamePrompt());
  program_.resize(23, 80);
  ASSERT_TRUE(program_.waitForText(1, 1, "VESKAMORLIN needs a window"));
  EXPECT_TRUE(program_.waitForText(3, 1, "This window is 80 x 23."));
  const int bellsBefore = screen().bells();
  program_.send("Zed\r");
  ASSERT_TRUE(program_.waitFor([&](const VtermScreen& s) { return s.bells() > bellsBefore; },
                               "a bell for the keys held back"));
  program_.resize(25, 80);
  ScreenLayers expected = fixtureLayers("frame.screen");
  expected.characters[4] = std::string(24, ' ') + kNamePrompt + std::string(41, ' ');
  const ::testing::AssertionResult shown = program_.waitFor(
      [&](const VtermScreen& s) { return differences(expected, shownLayers(s)).empty(); },
      "the frame again with the name still empty");
  EXPECT_TRUE(shown) << differences(expected, shownLayers(screen()));
  EXPECT_TRUE(awaitEntry(5, 25, kNamePrompt));

  // At the notice again, one Ctrl+C ends the run, a key typed behind it in the same read
  // or not.
  program_.resize(20, 80);
  ASSERT_TRUE(program_.waitForText(3, 1, "This window is 80 x 20."));
  program_.send("\x03x");
  EXPECT_EQ(program_.waitForExit(), kBreakStatus);
  expectTerminalGivenBack();
}

// The program is its terminal's own command here, as in a tmux pane or under ssh -t: no
// shell of its session could resume it, so the system does not let SIGTSTP stop it. It
// gives the terminal back, takes it again at once, repaints, and the entry goes on.
TEST_F(TerminalE2eTest, SuspendedWhereNothingCouldResumeItCarriesOn) {
  ASSERT_TRUE(awaitNamePrompt());
  program_.send("Al");
  ASSERT_TRUE(program_.waitForText(5, 25, "Name of Horse? Al"));
  const std::size_t before = program_.transcript().size();
  program_.signal(SIGTSTP);
  ASSERT_TRUE(program_.waitFor(
      [&](const VtermScreen&) {
        return program_.transcript().find("Name of Horse? Al", before) != std::string::npos;
      },
      "a repaint after the stop was dropped"));
  EXPECT_TRUE(eventually([&] { return (program_.termiosNow().c_lflag & ICANON) == 0; }))
      << "raw mode was not taken again";
  program_.send("ex\r");
  EXPECT_TRUE(awaitEntry(10, 25, "Key Race class in $thousands? "));
  program_.send("25\r88\r");
  EXPECT_TRUE(program_.waitForText(6, 10, "Does today's jockey for Alex win, on average:"));
  // And a SIGCONT on top changes nothing but another repaint.
  program_.signal(SIGCONT);
  program_.send("y\r");
  EXPECT_TRUE(awaitEntry(6, 31, "Today's weight ? "));
}

TEST_F(TerminalE2eTest, HangUpGivesTheTerminalBack) {
  ASSERT_TRUE(awaitNamePrompt());
  expectRawMode();
  program_.signal(SIGHUP);
  EXPECT_EQ(program_.waitForExit(), 128 + SIGHUP);
  expectTerminalGivenBack();
}

// With the hang-up signal blocked (a parent's mask passes through exec), the closed
// terminal shows only as the end of input and EIO on writes: the run ends as when the
// output goes away, at an answer at once and in a pause by its end at the latest.
TEST(TerminalHangUpTest, AClosedTerminalEndsTheRunWithoutTheSignal) {
  struct Case {
    const char* moment;
    const char* keys;
    int row;
    int column;
    const char* shown;
  };
  const Case cases[] = {
      {"in an answer", " Al", 5, 25, "Name of Horse? Al"},
      {"in the result's pause", kHorseAKeys, 8, 17, "VESKAMORLIN Rating for A: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    PtyProgram::Options options;
    options.blockedSignals = {SIGHUP};
    PtyProgram program(VESKAMORLIN_PROGRAM, options);
    ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
    program.send(c.keys);
    ASSERT_TRUE(program.waitForText(c.row, c.column, c.shown));
    program.hangUp();
    EXPECT_EQ(program.waitForExit(PtyProgram::Duration{8'000}), kOutputLostStatus);
  }
}

// What the environment says about the terminal changes no cell: without TERM, with
// TERM=dumb and in locales other than UTF-8 the program still draws the same screen of
// ANSI sequences and UTF-8 box drawing, and gives the terminal back as it was.
TEST(TerminalEnvironmentTest, TheSameScreenWhateverTermAndLocaleSay) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> changes;
  };
  const Case cases[] = {
      {"TERM unset", {{"TERM", std::nullopt}}},
      {"TERM=dumb", {{"TERM", "dumb"}}},
      {"the C locale", {{"LANG", "C"}, {"LC_ALL", "C"}}},
      {"a Latin-1 locale", {{"LANG", "en_US.ISO-8859-1"}, {"LC_ALL", std::nullopt}}},
  };
  const ScreenLayers title = fixtureLayers("title.screen");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyProgram::Options options;
    for (const auto& [name, value] : c.changes) {
      if (value) {
        options.environment[name] = *value;
      } else {
        options.environment.erase(name);
      }
    }
    PtyProgram program(VESKAMORLIN_PROGRAM, options);
    const ::testing::AssertionResult shown = program.waitFor(
        [&](const VtermScreen& s) { return differences(title, shownLayers(s)).empty(); },
        "the screen of title.screen");
    EXPECT_TRUE(shown) << differences(title, shownLayers(program.screen()));
    // An answer out of the single's range, then the break.
    program.send(" A\r1e40\r");
    EXPECT_TRUE(program.waitForText(12, 1, "Overflow"));
    program.send("\x03");
    EXPECT_EQ(program.pressUntilExit(" "), kBreakStatus);
    ASSERT_TRUE(program.termiosAfter().has_value());
    EXPECT_TRUE(sameTermios(program.termiosBefore(), *program.termiosAfter()));
  }
}

// What the run sends, from the start through a break to the end, to terminals as their
// own environment names them: the newer questions and modes only to those known to take
// them, and to st, rxvt-unicode or a terminal nothing names none of them (st takes the
// key modifier question, CSI ? 4 m, for an underline).
TEST(TerminalEnvironmentTest, EachTerminalIsSentOnlyWhatItTakes) {
  struct Sequence {
    const char* what;
    std::string bytes;
  };
  const Sequence sequences[] = {
      {"the style question", "\x1bP$q q\x1b\\"},         // DECRQSS for DECSCUSR
      {"the cursor colour", "\x1b]12;"},                 // OSC 12
      {"the cursor colour given back", "\x1b]112\x07"},  // OSC 112
      {"the keyboard protocol's question", "\x1b[?u"},   // kitty's flags
      {"the keyboard protocol", "\x1b[>1u"},             // disambiguate pushed
      {"the key modifier question", "\x1b[?4m"},         // XTQMODKEYS
      {"the key modifiers", "\x1b[>4;2m"},               // modifyOtherKeys level 2
  };
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::vector<std::string> sent;  // the sequences' names
  };
  const std::vector<std::string> xterm = {"the style question", "the cursor colour",
                                          "the cursor colour given back",
                                          "the key modifier question", "the key modifiers"};
  const std::vector<std::string> kitty = {
      "the style question", "the cursor colour", "the cursor colour given back",
      "the keyboard protocol's question", "the keyboard protocol"};
  const Case cases[] = {
      {"xterm", {{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}}, xterm},
      {"kitty", {{"TERM", "xterm-kitty"}, {"KITTY_WINDOW_ID", "1"}}, kitty},
      {"VTE",
       {{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}},
       {"the style question", "the cursor colour", "the cursor colour given back"}},
      {"st", {{"TERM", "st-256color"}}, {}},
      {"rxvt-unicode", {{"TERM", "rxvt-unicode-256color"}}, {}},
      {"a terminal nothing names", {{"TERM", "xterm-256color"}}, {}},
      {"xterm started from VTE",
       {{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}, {"VTE_VERSION", "7006"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyProgram::Options options;
    options.environment.erase("XTERM_VERSION");
    for (const auto& [name, value] : c.environment) options.environment[name] = value;
    PtyProgram program(VESKAMORLIN_PROGRAM, options);
    ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
    program.send(" ab\x03");
    ASSERT_TRUE(program.waitForText(6, 1, "Hit any key to return to system"));
    EXPECT_EQ(program.pressUntilExit(" "), kBreakStatus);
    for (const Sequence& sequence : sequences) {
      const bool wanted = std::find(c.sent.begin(), c.sent.end(), sequence.what) != c.sent.end();
      EXPECT_EQ(program.transcript().find(sequence.bytes) != std::string::npos, wanted)
          << sequence.what;
    }
    ASSERT_TRUE(program.termiosAfter().has_value());
    EXPECT_TRUE(sameTermios(program.termiosBefore(), *program.termiosAfter()));
  }
}

// A window far smaller than the screen gets the notice, cut to fit, and nothing else.
TEST(TerminalEnvironmentTest, ATinyWindowShowsOnlyTheNotice) {
  PtyProgram::Options options;
  options.rows = 10;
  options.columns = 40;
  PtyProgram program(VESKAMORLIN_PROGRAM, options);
  ASSERT_TRUE(program.waitForText(3, 1, "This window is 40 x 10."));
  const std::string expected[] = {
      "VESKAMORLIN needs a window", "of at least 80 x 24.", "This window is 40 x 10.",
      "Please make it larger.",     "Ctrl+C leaves.",       "Other keys are ignored until then."};
  for (int row = 1; row <= 10; ++row) {
    const std::string text = row <= 6 ? expected[row - 1] : "";
    EXPECT_EQ(program.screen().rowText(row), text + std::string(40 - text.size(), ' '))
        << "row " << row;
  }
  EXPECT_FALSE(program.screen().cursorVisible());
  // The window was asked to grow to the screen's size.
  EXPECT_NE(program.transcript().find("\x1b[8;25;80t"), std::string::npos);
  program.signal(SIGTERM);
  EXPECT_EQ(program.waitForExit(), 128 + SIGTERM);
  ASSERT_TRUE(program.termiosAfter().has_value());
  EXPECT_TRUE(sameTermios(program.termiosBefore(), *program.termiosAfter()));
}

// One Ctrl+C at the notice ends the run, wherever it stands, as the interrupt: the
// terminal given back, and nothing of a screen the window never showed carried below.
TEST(TerminalEnvironmentTest, OneCtrlCAtTheNoticeLeaves) {
  struct Case {
    const char* name;
    int rows;
    int columns;
    // Brings the run to where the window shrinks.
    std::function<void(PtyProgram&)> before;
  };
  const std::string horseUpToTheRating =
      std::string(kHorseAKeys).substr(0, std::string(kHorseAKeys).size() - 2);
  const Case cases[] = {
      {"the title's wait", 10, 40, [](PtyProgram&) {}},
      {"the title's wait at 20 x 5", 5, 20, [](PtyProgram&) {}},
      {"an answer", kRows, 80,
       [](PtyProgram& program) {
         ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
         program.send(" Bold");
         ASSERT_TRUE(program.waitForText(5, 25, "Name of Horse? Bold"));
       }},
      {"a pause", kRows, 80,
       [&](PtyProgram& program) {
         ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
         program.send(horseUpToTheRating);
         ASSERT_TRUE(program.waitForText(8, "VESKAMORLIN Rating for A"));
       }},
      {"the final wait", kRows, 80,
       [](PtyProgram& program) {
         ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
         program.send(" A\r\x03");
         ASSERT_TRUE(program.waitFor(
             [](const VtermScreen& s) {
               for (int row = 1; row <= s.rows(); ++row) {
                 if (s.rowText(row).find("Hit any key") != std::string::npos) return true;
               }
               return false;
             },
             "the final wait"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProgram::Options options;
    options.rows = c.rows;
    options.columns = c.columns;
    PtyProgram program(VESKAMORLIN_PROGRAM, options);
    c.before(program);
    if (c.rows == kRows) program.resize(10, 40);
    ASSERT_TRUE(program.waitForText(5, 1, "Ctrl+C leaves."));
    program.send("\x03");
    EXPECT_EQ(program.waitForExit(), kBreakStatus) << program.describeScreen();
    ASSERT_TRUE(program.termiosAfter().has_value());
    EXPECT_TRUE(sameTermios(program.termiosBefore(), *program.termiosAfter()));
    for (int row = 1; row <= program.screen().rows(); ++row) {
      EXPECT_EQ(program.screen().rowText(row), std::string(program.screen().columns(), ' '))
          << "row " << row;
    }
    EXPECT_TRUE(program.screen().cursorVisible());
  }
}

// Without an alternate screen the notice stays where it was, and what comes after the
// run starts on the row below it.
TEST(TerminalEnvironmentTest, LeavingTheNoticeOnTheOnlyScreenEndsBelowIt) {
  PtyProgram::Options options;
  options.rows = 10;
  options.columns = 40;
  options.environment["TERM"] = "linux";
  PtyProgram program(VESKAMORLIN_PROGRAM, options);
  ASSERT_TRUE(program.waitForText(6, 1, "Other keys are ignored until then."));
  program.send("\x03");
  EXPECT_EQ(program.waitForExit(), kBreakStatus);
  EXPECT_TRUE(program.screen().rowText(1).starts_with("VESKAMORLIN needs a window"));
  EXPECT_TRUE(program.screen().rowText(6).starts_with("Other keys are ignored until then."));
  EXPECT_EQ(program.screen().cursorRow(), 7) << program.describeScreen();
  EXPECT_EQ(program.screen().cursorColumn(), 1) << program.describeScreen();
  EXPECT_TRUE(program.screen().cursorVisible());
}

// ---------------------------------------------------------------------------------------
// The terminal around the program: the user's screen given back as it was, no screen of
// the program in the scrollback, a stop's rows carried back below the user's lines, and
// 80 x 24 windows.

// A shell that printed 30 lines, then `program` in the same terminal.
PtyProgram::Options afterThirtyLines(const char* program = VESKAMORLIN_PROGRAM, int rows = 25) {
  PtyProgram::Options options;
  options.arguments = {
      "-c", "i=1; while [ $i -le 30 ]; do echo \"shell line $i\"; i=$((i+1)); done; exec \"$0\"",
      program};
  options.rows = rows;
  return options;
}

// Every row of the scrollback and then of the screen, as text.
std::vector<std::string> everyRow(const VtermScreen& screen) {
  std::vector<std::string> rows;
  for (const VtermScreen::ScrolledRow& row : screen.scrollback()) rows.push_back(row.text);
  for (int row = 1; row <= screen.rows(); ++row) rows.push_back(screen.rowText(row));
  return rows;
}

// No row of the program's screens reached the scrollback.
::testing::AssertionResult nothingOfTheProgramScrolledBack(const VtermScreen& screen) {
  const char* const marks[] = {"V E S K A",     "\u2550",        "\u2591", "Handicapping",
                               "Press any key", "Name of Horse", "Rating", "Do you wish"};
  for (const VtermScreen::ScrolledRow& row : screen.scrollback()) {
    for (const char* mark : marks) {
      if (row.text.find(mark) != std::string::npos || row.coloured) {
        return ::testing::AssertionFailure() << "in the scrollback: |" << row.text << "|";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The rows from `first` on show nothing in the PC's colours.
::testing::AssertionResult ownColoursFrom(const VtermScreen& screen, int first) {
  for (int row = first; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      const VtermScreen::Cell cell = screen.cell(row, column);
      if (cell.background != -1 || cell.foreground != -1) {
        return ::testing::AssertionFailure()
               << "row " << row << " column " << column << " has colours " << cell.foreground
               << " on " << cell.background;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// What a terminal shows, cell for cell: scrollback, rows with their colours, the cursor.
std::string wholeTerminal(const VtermScreen& screen) {
  std::string out;
  for (const VtermScreen::ScrolledRow& row : screen.scrollback()) {
    out += "scrolled |" + row.text + (row.coloured ? "| coloured\n" : "|\n");
  }
  out += screen.dumpCharacters() + screen.dumpAttributes();
  out += "cursor " + std::to_string(screen.cursorRow()) + "," +
         std::to_string(screen.cursorColumn()) + (screen.cursorVisible() ? " shown" : " hidden");
  return out;
}

// The normal end gives the user's screen back exactly as the shell left it, whatever went
// on meanwhile: the label line switched on and off at 80 x 24, a window made too small
// and large again, a stop that nothing resumed. (libvterm cuts the screen underneath to a
// smaller window's rows and does not bring them back: there only what it kept is
// compared, and that nothing of the program is left anywhere.)
TEST(TerminalSurroundingsTest, TheNormalEndGivesTheUsersScreenBackAsItWas) {
  struct Case {
    const char* name;
    int rows;
    std::function<void(PtyProgram&)> meanwhile;
    int rowsKept = 0;  // all
  };
  const Case cases[] = {
      {"nothing", 25, [](PtyProgram&) {}},
      {"the label line at 80 x 24", 24,
       [](PtyProgram& program) {
         program.send("\x14");  // Ctrl+T
         ASSERT_TRUE(program.waitForText(24, 1, "1       2       3"));
         program.send("\x14");
         ASSERT_TRUE(program.waitForText(5, 25, kNamePrompt));
       }},
      {"resized to 60 x 14 and back", 25,
       [](PtyProgram& program) {
         program.resize(14, 60);
         ASSERT_TRUE(program.waitForText(1, 1, "VESKAMORLIN needs a window"));
         program.resize(25, 80);
         ASSERT_TRUE(program.waitForText(5, 25, kNamePrompt));
       },
       14},
      {"a stop nothing resumed", 25,
       [](PtyProgram& program) {
         const std::size_t before = program.transcript().size();
         program.signal(SIGTSTP);
         ASSERT_TRUE(program.waitFor(
             [&](const VtermScreen&) {
               return program.transcript().find("Name of Horse?", before) != std::string::npos;
             },
             "the repaint after the stop"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProgram shellAlone("/bin/sh", afterThirtyLines("/bin/true", c.rows));
    ASSERT_EQ(shellAlone.waitForExit(), 0);
    PtyProgram program("/bin/sh", afterThirtyLines(VESKAMORLIN_PROGRAM, c.rows));
    ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
    program.send(" ");
    ASSERT_TRUE(program.waitForText(5, 25, kNamePrompt));
    c.meanwhile(program);
    program.send(std::string(kHorseAKeys).substr(1));
    ASSERT_EQ(program.waitForExit(), 0) << program.describeScreen();
    if (c.rowsKept == 0) {
      EXPECT_EQ(wholeTerminal(program.screen()), wholeTerminal(shellAlone.screen()));
      continue;
    }
    const VtermScreen& screen = program.screen();
    EXPECT_TRUE(nothingOfTheProgramScrolledBack(screen));
    EXPECT_EQ(screen.scrollback().size(), shellAlone.screen().scrollback().size());
    for (int row = 1; row <= c.rowsKept; ++row) {
      EXPECT_EQ(screen.rowText(row), shellAlone.screen().rowText(row)) << row;
    }
    EXPECT_TRUE(ownColoursFrom(screen, 1));
    for (int row = c.rowsKept + 1; row <= c.rows; ++row) {
      EXPECT_EQ(screen.rowText(row), test::padded("")) << row;
    }
  }
}

// Without an alternate screen (the Linux console, GNU screen) the user's lines go up into
// the scrollback at the start, each once, and nothing of the program follows them; the
// normal end leaves the terminal blank in its own colours with the shell at the top, and
// after the break the report stays on the screen with the terminal's own colours below.
TEST(TerminalSurroundingsTest, WithoutAnAlternateScreenTheUsersLinesGoIntoTheScrollback) {
  for (const char* term : {"linux", "screen.xterm-256color"}) {
    for (const bool breakStop : {false, true}) {
      SCOPED_TRACE(std::string(term) + (breakStop ? ", the break" : ", the normal end"));
      PtyProgram::Options options = afterThirtyLines();
      options.environment["TERM"] = term;
      PtyProgram program("/bin/sh", options);
      ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
      if (breakStop) {
        program.send(" ab\x03");
        ASSERT_TRUE(program.waitForText(6, 1, "Hit any key to return to system"));
        EXPECT_EQ(program.pressUntilExit(" "), kBreakStatus);
      } else {
        program.send(kHorseAKeys);
        ASSERT_EQ(program.waitForExit(), 0);
      }
      const VtermScreen& screen = program.screen();
      const std::vector<std::string> rows = everyRow(screen);
      for (int line = 1; line <= 30; ++line) {
        const std::string text = "shell line " + std::to_string(line) + " ";
        EXPECT_EQ(
            std::count_if(rows.begin(), rows.end(),
                          [&text](const std::string& row) { return row.rfind(text, 0) == 0; }),
            1)
            << text << "\n"
            << program.describeScreen();
      }
      EXPECT_TRUE(nothingOfTheProgramScrolledBack(screen));
      // The lines and the row the cursor stood on.
      EXPECT_EQ(screen.scrollback().size(), 31u);
      EXPECT_TRUE(screen.cursorVisible());
      if (breakStop) {
        EXPECT_TRUE(
            program.waitForText(5, 25, "Name of Horse? ab*Break*", PtyProgram::Duration{0}));
        EXPECT_EQ(screen.cell(1, 1).background, 0);
        EXPECT_TRUE(ownColoursFrom(screen, 7));
        EXPECT_EQ(screen.cursorRow(), 7);
      } else {
        EXPECT_TRUE(ownColoursFrom(screen, 1));
        EXPECT_EQ(screen.cursorRow(), 1);
      }
      EXPECT_EQ(screen.cursorColumn(), 1);
    }
  }
}

// After the break the screen's rows down to the report stand below the user's lines, in
// the PC's colours, each once; the terminal's own colours below them.
TEST(TerminalSurroundingsTest, AfterTheBreakItsRowsStandBelowTheUsersLinesOnce) {
  PtyProgram program("/bin/sh", afterThirtyLines());
  ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
  program.send(" ab\x03");
  ASSERT_TRUE(program.waitForText(6, 1, "Hit any key to return to system"));
  EXPECT_EQ(program.pressUntilExit(" "), kBreakStatus);
  const VtermScreen& screen = program.screen();
  std::vector<std::string> want;
  for (int line = 1; line <= 30; ++line)
    want.push_back(test::padded("shell line " + std::to_string(line)));
  const std::string top = "\u2554" + [] {
    std::string edge;
    for (int i = 0; i < 78; ++i) edge += "\u2550";
    return edge;
  }() + "\u2557";
  want.push_back(top);
  want.push_back(screen.rowText(20));  // the header's label row, checked below
  want.push_back(screen.rowText(21));
  want.push_back(test::padded(""));
  want.push_back(test::padded(std::string(24, ' ') + "Name of Horse? ab*Break*"));
  want.push_back(test::padded("Hit any key to return to system"));
  want.push_back(test::padded(""));
  EXPECT_EQ(everyRow(screen), want) << program.describeScreen();
  EXPECT_NE(screen.rowText(20).find("  VESKAMORLIN  "), std::string::npos);
  EXPECT_NE(screen.rowText(21).find("\u255d"), std::string::npos);
  for (int row = 19; row <= 24; ++row) {
    EXPECT_EQ(screen.cell(row, 1).background, 0) << row;
    EXPECT_EQ(screen.cell(row, 80).background, 0) << row;
  }
  EXPECT_EQ(screen.cell(19, 1).foreground, 11);
  EXPECT_EQ(screen.cell(20, 40).foreground, 12);
  EXPECT_TRUE(ownColoursFrom(screen, 25));
  EXPECT_EQ(screen.cursorRow(), 25);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_TRUE(screen.cursorVisible());
}

// A signal from outside gives the user's screen back with the rows down to the cursor
// carried onto it, and the terminal's own colours from the cursor on.
TEST(TerminalSurroundingsTest, ASignalCarriesTheRowsDownToTheCursorBack) {
  PtyProgram program(VESKAMORLIN_PROGRAM);
  ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
  program.send(" ");
  ASSERT_TRUE(program.waitForText(5, 25, kNamePrompt));
  ASSERT_TRUE(program.waitFor([](const VtermScreen& s) { return s.cursorVisible(); },
                              "the cursor waiting for the name"));
  // The cursor's row as the last key left it.
  program.send("ab");
  ASSERT_TRUE(program.waitForText(5, 25, std::string(kNamePrompt) + "ab"));
  program.signal(SIGTERM);
  EXPECT_EQ(program.waitForExit(), 128 + SIGTERM);
  const VtermScreen& screen = program.screen();
  EXPECT_TRUE(program.waitForText(5, 25, std::string(kNamePrompt) + "ab", PtyProgram::Duration{0}));
  EXPECT_EQ(screen.cell(2, 1).background, 0);
  EXPECT_EQ(screen.cell(5, 41).background, 0);
  EXPECT_EQ(screen.cell(5, 42).background, -1);
  EXPECT_TRUE(ownColoursFrom(screen, 6));
  EXPECT_EQ(screen.rowText(21), test::padded(""));  // the footer was below the cursor
  EXPECT_EQ(screen.cursorRow(), 6);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_TRUE(nothingOfTheProgramScrolledBack(screen));
}

// Rows 1 to 24 hold every screen of the dialogue: an 80 x 24 window shows them exactly,
// without a notice and without asking the window to grow. The label line moves the view
// to rows 2 to 25 while it is shown.
TEST(TerminalSurroundingsTest, WorkedHorseAAt80By24) {
  PtyProgram::Options options;
  options.rows = 24;
  PtyProgram program(VESKAMORLIN_PROGRAM, options);
  const ScreenLayers title = fixtureLayers("title.screen");
  auto firstRowsMatch = [](const ScreenLayers& expected, const VtermScreen& s) {
    ScreenLayers shown = shownLayers(s);
    ScreenLayers want = expected;
    for (auto* layers : {&shown, &want}) {
      layers->characters.resize(24);
      layers->attributes.resize(24);
    }
    return differences(want, shown);
  };
  const ::testing::AssertionResult titleShown =
      program.waitFor([&](const VtermScreen& s) { return firstRowsMatch(title, s).empty(); },
                      "rows 1 to 24 of title.screen");
  EXPECT_TRUE(titleShown) << firstRowsMatch(title, program.screen());

  program.send(" ");
  ASSERT_TRUE(program.waitForText(5, 25, kNamePrompt));
  program.send("\x14");  // Ctrl+T: the label line on row 25
  ASSERT_TRUE(program.waitForText(24, 1, "1       2       3"));
  EXPECT_TRUE(program.waitForText(4, 25, kNamePrompt, PtyProgram::Duration{0}));
  EXPECT_NE(program.screen().rowText(1).find("VESKAMORLIN"), std::string::npos);
  EXPECT_EQ(program.screen().cursorRow(), 4);
  program.send("\x14");  // and off again
  ASSERT_TRUE(program.waitForText(5, 25, kNamePrompt));
  EXPECT_TRUE(program.waitForText(1, 1, "\u2554", PtyProgram::Duration{0}));

  program.send(std::string(kHorseAKeys).substr(1, std::string(kHorseAKeys).size() - 3));
  ASSERT_TRUE(program.waitForText(8, 17, "VESKAMORLIN Rating for A:  119 "));
  program.send("n\r");
  EXPECT_EQ(program.waitForExit(), 0);
  EXPECT_EQ(program.transcript().find("This window is"), std::string::npos);
  EXPECT_EQ(program.transcript().find("\x1b[8;25;80t"), std::string::npos);
  EXPECT_TRUE(ownColoursFrom(program.screen(), 1));
  EXPECT_TRUE(program.screen().scrollback().empty());
}

// ---------------------------------------------------------------------------------------
// At the edges of the run: what is printed before a wait is out, type-ahead is kept, a
// piped run keeps the keyboard quiet, and the cursor style comes back.

// Keys from a pipe whose writer stays silent: the title must be on the screen anyway.
TEST(TerminalEdgesTest, TheTitleIsShownWhileAPipedInputIsSilent) {
  PtyProgram::Options options;
  options.arguments = {"-c", "sleep 20 | exec \"$0\"", VESKAMORLIN_PROGRAM};
  PtyProgram program("/bin/sh", options);
  EXPECT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
}

// Keys typed before the program takes the terminal: the first ends the title's wait, the
// rest begin the name answer.
TEST(TerminalEdgesTest, KeysTypedBeforeTheStartAreKept) {
  PtyProgram::Options options;
  options.arguments = {"-c", "sleep 0.5; exec \"$0\"", VESKAMORLIN_PROGRAM};
  PtyProgram program("/bin/sh", options);
  program.send("xHi");
  // Still the shell's line discipline: the keys went in before the program was there.
  ASSERT_NE(program.termiosNow().c_lflag & ICANON, 0u);
  EXPECT_TRUE(program.waitForText(5, 25, "Name of Horse? Hi"));
  program.send("\r");
  EXPECT_TRUE(program.waitForText(10, 25, "Key Race class in $thousands? "));
}

// Answers from a pipe, the screen on the terminal: keys typed at the terminal are not
// echoed onto the screen, the terminal's interrupt still ends the run, and the terminal
// comes back as it was.
TEST(TerminalEdgesTest, APipedRunKeepsTheTerminalQuiet) {
  PtyProgram::Options options;
  options.arguments = {"-c", "(printf ' A\\r'; sleep 20) | exec \"$0\"", VESKAMORLIN_PROGRAM};
  PtyProgram program("/bin/sh", options);
  ASSERT_TRUE(program.waitForText(10, 25, "Key Race class in $thousands? "));
  const termios quiet = program.termiosNow();
  EXPECT_EQ(quiet.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_NE(quiet.c_lflag & ISIG, 0u);
  program.send("hello");
  EXPECT_FALSE(program.waitForText(10, "hello", PtyProgram::Duration{300}));
  EXPECT_EQ(program.screen().rowText(10),
            std::string(24, ' ') + "Key Race class in $thousands? " + std::string(26, ' '));
  program.send("\x03");  // the terminal's interrupt
  EXPECT_EQ(program.waitForExit(), 128 + SIGINT);
  ASSERT_TRUE(program.termiosAfter().has_value());
  EXPECT_TRUE(sameTermios(program.termiosBefore(), *program.termiosAfter()));
}

// The cursor style the terminal had before the run is the one it has after it, at the
// normal end and after the break; where the terminal does not answer the question, the
// terminal's default.
TEST(TerminalEdgesTest, TheCursorStyleFoundIsGivenBack) {
  using Shape = VtermScreen::CursorShape;
  struct Case {
    const char* name;
    bool answers;
    const char* keys;
    int status;
    Shape shape;
    bool blinking;
  };
  const Case cases[] = {
      {"a steady bar, normal end", true, kHorseAKeys, 0, Shape::Bar, false},
      {"a blinking underline, the break", true, " Al\x03", kBreakStatus, Shape::Underline, true},
      // Unasked, the end can only ask for the terminal's default; leaving the alternate
      // screen then brings back the look saved with the cursor, where the terminal keeps
      // it there (libvterm does).
      {"no answer: the look saved at the start", false, " Al\x03", kBreakStatus, Shape::Bar, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProgram::Options options;
    options.answers = c.answers;
    options.emulatorSetup = c.shape == Shape::Underline ? "\x1b[3 q" : "\x1b[6 q";
    PtyProgram program(VESKAMORLIN_PROGRAM, options);
    ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
    program.send(c.keys);
    if (c.status == kBreakStatus) {
      ASSERT_TRUE(program.waitForText(6, 1, "Hit any key to return to system"));
      EXPECT_EQ(program.pressUntilExit(" "), c.status);
    } else {
      EXPECT_EQ(program.waitForExit(), c.status);
    }
    EXPECT_TRUE(program.screen().cursorVisible());
    EXPECT_EQ(program.screen().cursorShape(), c.shape);
    EXPECT_EQ(program.screen().cursorBlinking(), c.blinking);
  }
}

// An argument the program does not know is refused before the terminal is touched: a
// message, no escape sequence, the settings as they were, status 2.
TEST(TerminalEdgesTest, AnUnknownArgumentIsRefusedBeforeTheTerminalIsTouched) {
  PtyProgram::Options options;
  options.arguments = {"--colour"};
  PtyProgram program(VESKAMORLIN_PROGRAM, options);
  EXPECT_EQ(program.waitForExit(), 2);
  EXPECT_TRUE(program.waitForText(1, 1, "veskamorlin: unrecognized option '--colour'",
                                  PtyProgram::Duration{0}));
  EXPECT_EQ(program.transcript().find('\x1b'), std::string::npos) << program.describeScreen();
  ASSERT_TRUE(program.termiosAfter().has_value());
  EXPECT_TRUE(sameTermios(program.termiosBefore(), *program.termiosAfter()));
}

// kitty shows no SGR 5 blink, so there the program blinks the title itself.
TEST(TerminalBlinkTest, TheTitleBlinksWhereTheTerminalDoesNot) {
  PtyProgram::Options options;
  options.environment["TERM"] = "xterm-kitty";
  PtyProgram program(VESKAMORLIN_PROGRAM, options);
  ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
  auto titleShown = [](const VtermScreen& s) {
    return s.rowText(5).find("V E S K A") != std::string::npos;
  };
  for (int phase = 0; phase < 2; ++phase) {
    EXPECT_TRUE(
        program.waitFor([&](const VtermScreen& s) { return !titleShown(s); }, "the title off"));
    EXPECT_TRUE(program.waitFor(titleShown, "the title on"));
  }
  // The box around it never blinks, and no cell asks the terminal to blink.
  EXPECT_EQ(program.screen().cell(5, 23).character, U'\u2551');
  EXPECT_FALSE(program.screen().cell(5, 28).blink);
}

// Every escape sequence in the bytes sent to the terminal is one the program makes: CSI
// sequences, the cursor save and restore and the question about the cursor style; no
// OSC, no 8-bit CSI.
::testing::AssertionResult onlyOwnSequences(std::string bytes) {
  // The program's own: the style question, the cursor's colour and its reset, the keypad
  // transmit mode's application keypad and its end.
  for (const std::string own :
       {"\x1bP$q q\x1b\\", "\x1b]12;rgb:aa/aa/aa\x07", "\x1b]112\x07", "\x1b=", "\x1b>"}) {
    for (std::size_t at; (at = bytes.find(own)) != std::string::npos;) bytes.erase(at, own.size());
  }
  if (bytes.find("\x1b]") != std::string::npos) return ::testing::AssertionFailure() << "an OSC";
  if (bytes.find("\xc2\x9b") != std::string::npos) {
    return ::testing::AssertionFailure() << "a C1 CSI";
  }
  for (std::size_t at = bytes.find('\x1b'); at != std::string::npos;
       at = bytes.find('\x1b', at + 1)) {
    const char next = at + 1 < bytes.size() ? bytes[at + 1] : '\0';
    if (next != '[' && next != '7' && next != '8') {
      return ::testing::AssertionFailure() << "ESC followed by byte " << int(next) << " at " << at;
    }
  }
  return ::testing::AssertionSuccess();
}

// Answers full of control bytes come in by a pipe and show as glyphs; none of them
// reaches the terminal as a control sequence.
TEST(TerminalEscapeInjectionTest, ControlBytesInAnswersShowAsGlyphs) {
  PtyProgram::Options options;
  options.arguments = {"-c",
                       "printf ' \\033]0;pwned\\007\\233[31m\\001X\\r25\\r88\\r' | exec \"$0\"",
                       VESKAMORLIN_PROGRAM};
  PtyProgram program("/bin/sh", options);
  // Esc erased the line, BEL only rang; the rest was typed, and the name shows so.
  EXPECT_TRUE(program.waitForText(
      6, 10, "Does today's jockey for ]0;pwned\u00A2[31m\u263AX win, on average:"));
  EXPECT_EQ(program.waitForExit(), 1);  // the input ends at the next question
  EXPECT_TRUE(onlyOwnSequences(program.transcript()));
  EXPECT_GE(program.screen().bells(), 1);
}

// The same kind of bytes typed at the terminal: ESC ] and a string up to BEL, which come
// together, are the shape of a terminal's answer and no key; the C1 CSI in UTF-8 begins
// a control sequence, which "[" ends as no key; Ctrl+A and Ctrl+V type their glyphs, and
// Ctrl+G typed rings. Nothing typed reaches the terminal as a control sequence.
TEST(TerminalEscapeInjectionTest, ControlBytesTypedShowAsGlyphs) {
  PtyProgram program(VESKAMORLIN_PROGRAM);
  ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt));
  program.send(" \x01\x1b]0;pwned\x07\xc2\x9b[31m\x16X\x07\r25\r88\r");
  EXPECT_TRUE(
      program.waitForText(6, 10, "Does today's jockey for \u263A31m\u25ACX win, on average:"));
  EXPECT_TRUE(onlyOwnSequences(program.transcript()));
  EXPECT_GE(program.screen().bells(), 1);
}

// Standard input the terminal and standard output a file, and the other way round: each
// side is the console only where it really is the terminal.

TEST(TerminalMixedRedirectionTest, KeysFromTheTerminalTranscriptToAFile) {
  char path[] = "/tmp/veskamorlin-e2e-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  PtyProgram::Options options;
  // sh passes the program's path as $0.
  options.arguments = {"-c", std::string("exec \"$0\" > ") + path, VESKAMORLIN_PROGRAM};
  PtyProgram program("/bin/sh", options);
  ASSERT_TRUE(eventually([&] { return (program.termiosNow().c_lflag & ICANON) == 0; }))
      << "the keyboard side was not taken into raw mode";
  program.send(kHorseAKeys);
  EXPECT_EQ(program.waitForExit(), 0);
  std::string transcript;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) transcript.append(buffer, got);
  ::close(fd);
  ::unlink(path);
  EXPECT_NE(transcript.find("VESKAMORLIN Rating for A:  119 \r\n"), std::string::npos)
      << transcript;
  EXPECT_EQ(transcript.find("\x1b"), std::string::npos) << "escape sequences in a plain transcript";
  ASSERT_TRUE(program.termiosAfter().has_value());
  EXPECT_TRUE(sameTermios(program.termiosBefore(), *program.termiosAfter()));
}

TEST(TerminalMixedRedirectionTest, KeysFromAPipeScreenOnTheTerminal) {
  PtyProgram::Options options;
  options.arguments = {"-c", std::string("printf '") + kHorseAKeys + "' | exec \"$0\"",
                       VESKAMORLIN_PROGRAM};
  // The keys hold no % and no backslash, so printf passes them on as they are.
  PtyProgram program("/bin/sh", options);
  EXPECT_TRUE(program.waitForText(8, 17, "VESKAMORLIN Rating for A:  119 "));
  EXPECT_EQ(program.waitForExit(), 0);
  ASSERT_TRUE(program.termiosAfter().has_value());
  EXPECT_TRUE(sameTermios(program.termiosBefore(), *program.termiosAfter()));
}

// One whole horse on the terminal under valgrind: no invalid access, no leak, and the
// terminal given back.
TEST(TerminalValgrindTest, OneHorseRunsCleanUnderValgrind) {
#ifndef VESKAMORLIN_VALGRIND
  GTEST_SKIP() << "valgrind runs only with a build without the sanitizers";
#else
  char log[] = "/tmp/veskamorlin-valgrind-XXXXXX";
  const int fd = ::mkstemp(log);
  ASSERT_GE(fd, 0);
  ::close(fd);
  PtyProgram::Options options;
  options.arguments = {"--error-exitcode=1",
                       "--leak-check=full",
                       "--errors-for-leak-kinds=definite,indirect,possible",
                       "--track-fds=no",
                       std::string("--log-file=") + log,
                       VESKAMORLIN_PROGRAM};
  constexpr PtyProgram::Duration kSlow{60'000};
  PtyProgram program(VESKAMORLIN_VALGRIND, options);
  ASSERT_TRUE(program.waitForText(23, 18, kAnyKeyPrompt, kSlow));
  program.send(kHorseAKeys);
  const int status = program.waitForExit(kSlow);
  std::ifstream file(log);
  std::stringstream report;
  report << file.rdbuf();
  ::unlink(log);
  EXPECT_EQ(status, 0) << report.str();
  // The summary shows that valgrind really watched the run.
  EXPECT_NE(report.str().find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos)
      << report.str();
  ASSERT_TRUE(program.termiosAfter().has_value());
  EXPECT_TRUE(sameTermios(program.termiosBefore(), *program.termiosAfter()));
#endif
}

}  // namespace
}  // namespace veskamorlin::test
