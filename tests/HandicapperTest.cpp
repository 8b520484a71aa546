/*
 * Plays whole horse-rating sessions from scripted keys on a fake clock, then checks what was shown
 * and what was computed. The first half sends output to a byte sink and counts questions, rating
 * lines and error reports in the text; the second half draws on an in-memory screen and compares
 * recorded frames with golden files, cell attributes and cursor positions. In both, the keys must
 * be queued before the session starts, because it runs to its end in one call. The exit status,
 * the clock and the number of keys left then show whether the script and the questions matched.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "console/Stops.h"
#include "handicap/Handicapper.h"
#include "support/FakeDevices.h"
#include "support/GoldenScreen.h"
#include "support/ScreenDump.h"

namespace veskamorlin {
namespace {

using test::FakeClock;
using test::RecordingDisplay;
using test::ScriptedKeys;
using test::StringSink;

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// A run on a redirected-output console with every key typed ahead: the transcript
// shows every question that was asked.
struct TranscriptRun {
  // The order of the members matters: the console is built on the keys, clock and sink, and the
  // handicapper on the console, so each must be declared after what it uses.
  FakeClock clock;
  ScriptedKeys keys{clock};
  StringSink sink;
  Console console{{true, false, keys, clock, nullptr, &sink}};
  Handicapper handicapper{console};
  int status = -1;

  // The whole session runs inside the constructor, so `typed` has to hold the title key, all the
  // answers and the one that ends it. The results can be read as soon as the object exists.
  explicit TranscriptRun(const std::string& typed) {
    keys.type(typed);
    status = console.run([this] { handicapper.run(); });
  }
};

TEST(HandicapperTest, WorkedRatings) {
  struct Case {
    const char* name;
    std::string answers;  // after the name, each ended by Enter
    // The expected rating is the first two answers plus the seven points. For A that is 25 + 88 +
    // 3 + 3 + 2 - 2 = 119; for B it is 10 + 75 - 24 = 61.
    float jockey, weight, workout, finish, distance, surface, layoff, rating;
    // Questions repeat until a yes or the end of their list, so their counts show where the asking
    // stopped. C answers no seven times before its yes: eight distance questions with one "try
    // again" among them, and the same 5 points as E's yes to the fourth.
    std::size_t jockeyQuestions, distanceQuestions, tryAgains;
    // An empty answer is not a no here: C leaves the question before the days blank and is still
    // asked for them.
    bool daysAsked;
  };
  const std::vector<Case> cases = {
      {.name = "A",
       .answers = "25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\r",
       .jockey = 3,
       .weight = 3,
       .workout = 2,
       .finish = -2,
       .distance = 0,
       .surface = 0,
       .layoff = 0,
       .rating = 119,
       .jockeyQuestions = 1,
       .distanceQuestions = 2,
       .tryAgains = 0,
       .daysAsked = false},
      {.name = "B",
       .answers = "10\r75\rn\rn\ry\r120\r117\rN\r7\r10\rn\rn\ry\rY\ry\r95\r",
       .jockey = 1,
       .weight = -3,
       .workout = 0,
       .finish = -9,
       .distance = -5,
       .surface = -5,
       .layoff = -3,
       .rating = 61,
       .jockeyQuestions = 3,
       .distanceQuestions = 3,
       .tryAgains = 0,
       .daysAsked = true},
      {.name = "C",
       .answers = "12.5\r80\rn\rno\rN\r118\r118\ryes\r5\r9\rn\rn\rn\rn\rn\rn\rn\rY\rno\r\r20\r",
       .jockey = 0,
       .weight = 0,
       .workout = 0,
       .finish = -6,
       .distance = 5,
       .surface = 0,
       .layoff = -1,
       .rating = 90.5f,
       .jockeyQuestions = 3,
       .distanceQuestions = 8,
       .tryAgains = 1,
       .daysAsked = true},
      {.name = "D",
       .answers = "40\r101\rN\rY\r112\r115\rY\r1\r12\ry\ry\rN\r",
       .jockey = 2,
       .weight = 3,
       .workout = 2,
       .finish = -1,
       .distance = 0,
       .surface = -5,
       .layoff = 0,
       .rating = 142,
       .jockeyQuestions = 2,
       .distanceQuestions = 1,
       .tryAgains = 0,
       .daysAsked = false},
      {.name = "E",
       .answers = "8\r62\rn\rn\rn\r121\r119.5\rn\r12\r12\rn\rn\rn\ry\rn\rY\r365\r",
       .jockey = 0,
       .weight = 0,
       .workout = 0,
       .finish = -18,
       .distance = 5,
       .surface = 0,
       .layoff = -10,
       .rating = 47,
       .jockeyQuestions = 3,
       .distanceQuestions = 4,
       .tryAgains = 0,
       .daysAsked = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("horse ") + c.name);
    // The leading blank is the key that ends the title's wait, and the last "n" declines another
    // horse.
    TranscriptRun run(std::string(" ") + c.name + "\r" + c.answers + "n\r");
    EXPECT_EQ(run.status, kExitNormal);
    // With a normal exit, no keys left means that the session asked for exactly as many answers as
    // the case supplies.
    EXPECT_EQ(run.keys.keysLeft(), 0u);
    const FactorPoints& p = run.handicapper.points();
    // Exact comparison is fine for these floats: the expected values are whole numbers or halves,
    // which a float holds exactly.
    EXPECT_EQ(p.jockeyPoints, c.jockey);
    EXPECT_EQ(p.weightPoints, c.weight);
    EXPECT_EQ(p.workoutPoints, c.workout);
    EXPECT_EQ(p.finishPoints, c.finish);
    EXPECT_EQ(p.distancePoints, c.distance);
    EXPECT_EQ(p.surfacePoints, c.surface);
    EXPECT_EQ(p.layoffPoints, c.layoff);
    EXPECT_EQ(p.rating, c.rating);

    const std::string& out = run.sink.text;
    EXPECT_EQ(count(out, "of the races in which he rides (y/n)? "), c.jockeyQuestions);
    EXPECT_EQ(count(out, "Is Key Race to today's race "), c.distanceQuestions);
    EXPECT_EQ(count(out, "Come on, let's try again..."), c.tryAgains);
    EXPECT_EQ(count(out, "Number of days since last start? "), c.daysAsked ? 1u : 0u);
    // The typed answer is echoed after its question, so the match includes the "n".
    EXPECT_EQ(count(out, "Do you wish to handicap another horse at this time (y or n)? n"), 1u);
    EXPECT_EQ(count(out, "Redo from start"), 0u);
  }
}

TEST(HandicapperTest, RatingLineOnTheStream) {
  TranscriptRun run(" A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\rn\r");
  EXPECT_EQ(run.status, kExitNormal);
  // Starting the match at the line break before it pins the indent to exactly 16 blanks. The
  // number has two blanks before it and one after it.
  EXPECT_NE(
      run.sink.text.find("\r\n" + std::string(16, ' ') + "VESKAMORLIN Rating for A:  119 \r\n"),
      std::string::npos)
      << run.sink.text;
}

TEST(HandicapperTest, TheSecondHorseStartsFromTheReset) {
  const std::string horseA = "A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\r";
  // Second horse: all three jockey answers are not yes; the rest as horse E.
  const std::string horseE = "E\r8\r62\rno\rx\r\r121\r119.5\rn\r12\r12\rn\rn\rn\ry\rn\rY\r365\r";
  FakeClock clock;
  ScriptedKeys keys(clock);
  StringSink sink;
  Console console({true, false, keys, clock, nullptr, &sink});
  Handicapper handicapper(console);
  // The title key is typed once: after "Y" the second horse begins at its name, without the title.
  keys.type(" " + horseA + "Y\r" + horseE + "n\r");
  EXPECT_EQ(console.run([&] { handicapper.run(); }), kExitNormal);
  EXPECT_EQ(handicapper.answers().horseName, "E");
  // A earned 3 jockey points. "no", "x" and an empty line all fail to count as yes, so anything
  // but 0 here was left over from the first horse.
  EXPECT_EQ(handicapper.points().jockeyPoints, 0);
  EXPECT_EQ(handicapper.points().rating, 47);
  EXPECT_EQ(count(sink.text, "VESKAMORLIN Rating for A:  119 "), 1u);
  EXPECT_EQ(count(sink.text, "VESKAMORLIN Rating for E:  47 "), 1u);
}

// Redirected input that ends before any one of the answers: the report, status 1.
TEST(HandicapperTest, InputEndingAtEveryQuestion) {
  const std::string full = " A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\rn\r";
  std::vector<std::size_t> cuts;  // after the title key, then after each answer but the last
  // The first cut leaves just the title key, so input ends at the question for the name.
  cuts.push_back(1);
  // The bound leaves out the last Enter, which would complete the session. `full` must end in an
  // Enter: otherwise find would return npos, and npos + 1 wraps to 0 and passes the test.
  for (std::size_t at = full.find('\r'); at + 1 < full.size(); at = full.find('\r', at + 1)) {
    cuts.push_back(at + 1);
  }
  ASSERT_EQ(cuts.size(), 14u);  // one cut before each of the 14 answers
  for (std::size_t cut : cuts) {
    // Input may end between answers or in the middle of one; a "4" without its Enter must lead to
    // the same report.
    for (const std::string& partial : {std::string(), std::string("4")}) {
      const std::string typed = full.substr(0, cut) + partial;
      SCOPED_TRACE("input cut after " + std::to_string(cut) + " bytes" +
                   (partial.empty() ? "" : ", mid-answer"));
      FakeClock clock;
      ScriptedKeys keys(clock);
      StringSink sink;
      Console console({false, false, keys, clock, nullptr, &sink});
      Handicapper handicapper(console);
      keys.type(typed);
      EXPECT_EQ(console.run([&] { handicapper.run(); }), kExitFatal);
      const std::string report = "\r\nInput past end of file in module VESKAMOR at address 0002:00";
      const std::size_t at = sink.text.rfind(report);
      ASSERT_NE(at, std::string::npos) << sink.text;
      // The searched text stops within the address. The four further bytes are its last two digits
      // and the line end, so anything printed after the report makes the size wrong.
      EXPECT_EQ(sink.text.size(), at + report.size() + 4) << "nothing after the report line";
    }
  }
}

// A reader that stops reading: the run ends at the next flush, before any pause.
TEST(HandicapperTest, OutputClosedEarlyEndsAtOnce) {
  // Goes on accepting bytes after the loss, as lost() is the one sign of it. The run therefore has
  // to ask, since no write fails.
  struct ClosingSink final : ByteSink {
    std::size_t taken = 0;
    void write(std::string_view bytes) override { taken += bytes.size(); }
    bool lost() const override { return taken >= 200; }
  };
  FakeClock clock;
  ScriptedKeys keys(clock);
  ClosingSink sink;
  Console console({false, false, keys, clock, nullptr, &sink});
  Handicapper handicapper(console);
  std::string many;
  // All fifty horses end in "y", so nothing in the script would stop the session early. Keys left
  // at the end show that the lost output did.
  for (int i = 0; i < 50; ++i) many += "A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\ry\r";
  keys.type(" " + many);
  EXPECT_EQ(console.run([&] { handicapper.run(); }), kExitOutputLost);
  // This is the fake clock's time, so the limit measures the pauses the session asked for and not
  // the speed of the machine.
  EXPECT_LT(clock.now(), std::chrono::seconds(3)) << "it went on into the result screen's pause";
  EXPECT_GT(keys.keysLeft(), 0u);
}

TEST(HandicapperTest, ContinuationAnswers) {
  const std::string horse = "A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\r";
  // "yes" ends the session like "n" and an empty line: it is the whole answer that counts, not its
  // first letter.
  for (const char* answer : {"yes", "n", ""}) {
    TranscriptRun run(" " + horse + answer + "\r");
    EXPECT_EQ(count(run.sink.text, "Rating for A"), 1u) << answer;
    EXPECT_EQ(run.status, kExitNormal);
  }
  // The text scan drops the blanks around " y ", so it goes on like "y" and "Y".
  for (const char* answer : {"y", "Y", " y "}) {
    // Going on needs a second full horse and a final "n", so that this session also ends by an
    // answer.
    TranscriptRun run(" " + horse + answer + "\r" + horse + "n\r");
    EXPECT_EQ(count(run.sink.text, "Rating for A"), 2u) << answer;
  }
}

}  // namespace
}  // namespace veskamorlin

namespace veskamorlin {
namespace {

using test::rowText;

// A run on the in-memory screen. The title key comes at 1 s, then each answer line
// is typed 10 s after the one before (longer than the result screen's pauses) with
// its Enter half a second later, so that every wait shows the screen with the answer
// typed.
struct ScreenRun {
  FakeClock clock;
  ScriptedKeys keys{clock};
  RecordingDisplay display;
  Console console{{true, true, keys, clock, &display, nullptr}};
  Handicapper handicapper{console};

  // Answer k, counted from 0, is typed at 2 + 10k seconds and its Enter at half a second past
  // that: the third comes at 22 s and 22.5 s. An empty line types nothing but its Enter. Call it
  // before the run, which uses up the queue.
  void typeLines(const std::vector<std::string>& lines) {
    keys.type(" ", test::seconds(1));
    long long at = 2;
    for (const std::string& line : lines) {
      keys.type(line, test::seconds(at));
      keys.type("\r", test::seconds(at) + test::milliseconds(500));
      at += 10;
    }
  }
  // Takes the last match because a screen is built up over many frames and the latest is the most
  // complete. The text must lie within one row. The reference points into the recorded frames, so
  // it must not outlive the run object.
  const ScreenImage& lastWhere(const std::string& text) const {
    const auto* frame = display.lastFrameWhere([&](const ScreenImage& screen) {
      return test::dumpCharacters(screen).find(text) != std::string::npos;
    });
    // Throwing names the missing text in the test's failure, where a null pointer would crash at
    // the first use.
    if (!frame) throw std::logic_error("no frame shows " + text);
    return *frame;
  }
};

// The last "n" ends the session; a test that goes on to a second horse replaces it.
const std::vector<std::string> kHorseA = {"A", "25", "88", "y", "114", "118", "y",
                                          "2", "8",  "n",  "y", "n",   "n",   "n"};
const std::vector<std::string> kHorseC = {"C",   "12.5", "80", "n",  "no", "N",  "118", "118",
                                          "yes", "5",    "9",  "n",  "n",  "n",  "n",   "n",
                                          "n",   "n",    "Y",  "no", "",   "20", "n"};

TEST(HandicapperScreenTest, TitleScreen) {
  ScreenRun run;
  run.keys.type(" ", test::seconds(1));
  // Called directly and not through run, whose exit clears the screen that is checked here.
  run.handicapper.showTitle();
  const Screen& screen = *run.console.screen();
  EXPECT_TRUE(test::matchesGolden(screen, "title.screen"));
  // Exactly the 30 title cells blink; the box sides beside them are light cyan.
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      // Columns 24 to 53 are the 30 cells of the title.
      const bool title = row == 5 && column >= 24 && column <= 53;
      const std::uint8_t attribute = screen.cell(row, column).attribute;
      if (title) {
        // 0x8C is the blink bit 0x80 with light red, 0x0C, on black.
        EXPECT_EQ(attribute, 0x8C) << row << "," << column;
      } else {
        EXPECT_EQ(attribute & 0x80, 0) << row << "," << column;
      }
    }
  }
  EXPECT_EQ(screen.cell(5, 23).attribute, 0x0B);
  EXPECT_EQ(screen.cell(5, 54).attribute, 0x0B);
  // The opening clear ran in the start-up colours, before light cyan was chosen.
  EXPECT_EQ(screen.cell(25, 1).attribute, 0x07);
  // The length is in bytes: 22 blanks, three bytes for the box character in UTF-8 and two more
  // blanks make 27.
  EXPECT_EQ(rowText(screen, 5).substr(0, 27), std::string(22, ' ') + "║  ");
  // The wait ended at the key and put the cursor at row 20, column 65.
  EXPECT_EQ(screen.row(), 20);
  EXPECT_EQ(screen.column(), 65);
  EXPECT_EQ(run.clock.now(), test::seconds(1));
  EXPECT_EQ(run.keys.keysLeft(), 0u);
}

TEST(HandicapperScreenTest, TitleWaitIgnoresCtrlBreakAndUnknownKeys) {
  ScreenRun run;
  run.keys.press(Key::ctrlBreak(), test::seconds(1));
  run.keys.press(Key::unknown(), test::seconds(2));
  run.keys.press(Key::extended(extended_code::kF1), test::seconds(3));
  run.keys.type("x", test::seconds(4));
  run.handicapper.showTitle();
  // The wait passes over Ctrl-Break at 1 s and the unknown key at 2 s, and ends at F1 at 3 s, so
  // an extended key counts as a key.
  EXPECT_EQ(run.clock.now(), test::seconds(3));
  EXPECT_EQ(run.keys.keysLeft(), 1u);  // "x" becomes the start of the name answer
}

// A terminal that goes away without a hang-up signal: the title's wait sees a keyboard
// that will never give a key and ends the run, instead of polling for ever.
TEST(HandicapperScreenTest, AKeyboardThatGoesAwayAtTheTitleEndsTheRun) {
  ScreenRun run;
  run.keys.press(Key::unknown(), test::seconds(1));  // no key for the title's wait
  run.keys.endInput();
  // Losing the keyboard here ends in the normal status, unlike redirected input that runs out,
  // which is fatal.
  EXPECT_EQ(run.console.run([&] { run.handicapper.run(); }), kExitNormal);
  EXPECT_EQ(run.keys.keysLeft(), 0u);
}

TEST(HandicapperScreenTest, Frame) {
  ScreenRun run;
  // The frame is drawn without the title before it, so the test sets light cyan, colour 11 or
  // 0x0B, itself.
  run.console.setColor(11, 0, 0);
  run.handicapper.drawFrame();
  const Screen& screen = *run.console.screen();
  EXPECT_TRUE(test::matchesGolden(screen, "frame.screen"));
  // The text window spans rows 5 to 19, and drawing must leave the cursor at its top left corner,
  // where the questions start.
  EXPECT_EQ(screen.textWindow(), (TextWindow{5, 19}));
  EXPECT_EQ(screen.row(), 5);
  EXPECT_EQ(screen.column(), 1);
  for (int column = 1; column <= Screen::kColumns; ++column) {
    const bool label = column >= 33 && column <= 47;
    EXPECT_EQ(screen.cell(2, column).attribute, label ? 0x0C : 0x0B) << column;
    EXPECT_EQ(screen.cell(22, column).attribute, 0x0B) << column;
  }
  std::string shades;
  for (int i = 0; i < 31; ++i) shades += "░";
  // These are byte counts: the box side and each of the 31 shades take three bytes in UTF-8, then
  // come the label's 15 plain characters. In cells that is 1 + 31, so the label starts at column
  // 33.
  EXPECT_EQ(rowText(screen, 2).substr(0, 3 + shades.size() + 15), "║" + shades + "  VESKAMORLIN  ");
}

TEST(HandicapperScreenTest, HorseScreens) {
  {
    ScreenRun run;
    run.typeLines(kHorseA);
    EXPECT_EQ(run.console.run([&] { run.handicapper.run(); }), kExitNormal);
    EXPECT_TRUE(test::matchesGolden(run.lastWhere("as being the most representative"),
                                    "horse-a-key-race.screen"));
    const ScreenImage& result = run.lastWhere("VESKAMORLIN Rating for A:  119 ");
    EXPECT_TRUE(test::matchesGolden(result, "horse-a-result.screen"));
    // Offset 16 skips the indent, and 31 is the length of the rating line with its closing blank.
    EXPECT_EQ(rowText(result, 8).substr(16, 31), "VESKAMORLIN Rating for A:  119 ");
    // The exit clears the whole screen.
    EXPECT_EQ(test::dumpCharacters(*run.console.screen()), [] {
      std::string blank;
      for (int i = 0; i < 25; ++i) blank += std::string(80, ' ') + "\n";
      return blank;
    }());
  }
  {
    ScreenRun run;
    run.typeLines(kHorseC);
    EXPECT_EQ(run.console.run([&] { run.handicapper.run(); }), kExitNormal);
    EXPECT_EQ(run.handicapper.points().rating, 90.5f);
    const ScreenImage& distance = run.lastWhere("Come on, let's try again...");
    EXPECT_TRUE(test::matchesGolden(distance, "horse-c-distance.screen"));
    EXPECT_TRUE(
        test::matchesGolden(run.lastWhere("Rating for C:  90.5 "), "horse-c-result.screen"));
  }
}

TEST(HandicapperScreenTest, OverflowReports) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int answerRow;  // the row of the answer after which the value overflows
    const char* address;
  };
  // The typed numbers all fit a float, whose limit is about 3.4E38; it is the arithmetic that
  // overflows. The rating adds 3E38 and 1E38, and the weights -2E38 and 2E38 lie 4E38 apart.
  const std::vector<Case> cases = {
      {"rating",
       {"R", "3E38", "1E38", "y", "114", "118", "y", "2", "8", "y", "n", "n"},
       6,
       "0001:0030"},
      {"weight difference", {"W", "25", "88", "y", "-2E38", "2E38"}, 8, "0001:0010"},
      {"finish value", {"F", "25", "88", "y", "114", "118", "y", "2E38", "10"}, 8, "0001:0020"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRun run;
    run.typeLines(c.lines);
    // The longest script types its last Enter at 112.5 s, so a key at 1000 s can only answer the
    // closing prompt.
    run.keys.type("k", test::seconds(1000));  // the key for "Hit any key"
    EXPECT_EQ(run.console.run([&] { run.handicapper.run(); }), kExitFatal);
    const Screen& screen = *run.console.screen();
    auto row = [&](int r) {
      std::string text = rowText(screen, r);
      // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
      // empty string.
      return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    EXPECT_NE(row(c.answerRow), "");
    EXPECT_EQ(row(c.answerRow + 1), "");
    // The report is placed relative to the answer: for an answer on row 6 the message is on row 8,
    // the prompt on row 10 and the cursor on row 11.
    EXPECT_EQ(row(c.answerRow + 2),
              std::string("Overflow in module VESKAMOR at address ") + c.address);
    EXPECT_EQ(row(c.answerRow + 3), "");
    EXPECT_EQ(row(c.answerRow + 4), "Hit any key to return to system");
    EXPECT_EQ(screen.row(), c.answerRow + 5);
    EXPECT_EQ(run.keys.keysLeft(), 0u);
    // The last frame must give the terminal its own cursor shape back, even after a fatal end.
    EXPECT_EQ(run.display.frames.back().cursor, CursorShape::Original);
  }
}

TEST(HandicapperScreenTest, KeysTypedAfterTheContinuationStartTheNextName) {
  ScreenRun run;
  std::vector<std::string> lines = kHorseA;
  lines.back() = "y";
  run.typeLines(lines);
  // Typed right after the Enter of "y", while the next horse is being set up.
  run.keys.type("Bo", test::seconds(2 + 10 * 13) + test::milliseconds(600));
  run.keys.type("b\r", test::seconds(500));
  // The status is not checked, since the script stops after the second horse's name.
  run.console.run([&] { run.handicapper.run(); });
  EXPECT_EQ(run.handicapper.answers().horseName, "Bob");
}

TEST(HandicapperScreenTest, ThePausesShowTheNameFirstThenTheRating) {
  ScreenRun run;
  run.typeLines(kHorseA);
  run.console.run([&] { run.handicapper.run(); });
  // Looks for a frame with the label but without its number. If both were drawn before the first
  // pause, no such frame would exist and the pointer would be null.
  const auto* labelOnly = run.display.lastFrameWhere([](const ScreenImage& s) {
    return rowText(s, 8).find("Rating for A: ") != std::string::npos &&
           rowText(s, 8).find("119") == std::string::npos;
  });
  ASSERT_NE(labelOnly, nullptr);
  EXPECT_EQ(labelOnly->cursor, CursorShape::Hidden);
}

}  // namespace
}  // namespace veskamorlin
