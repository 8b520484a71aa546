// What the program sends to the terminal over a whole scripted run: the renderer's bytes
// for every flush, against ncurses drawing the same states and against the two floors,
// printed as Markdown tables (see bench/README.md).
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Floors.h"
#include "ScriptedRun.h"
#include "cp437/Cp437.h"
#include "protocol/AnsiRenderer.h"
#include "support/ScreenDump.h"
#include "support/VtermScreen.h"
#ifdef VESKAMORLIN_BENCH_NCURSES
#include "NcursesDrawing.h"
#endif

namespace veskamorlin::bench {
namespace {

// Sums for one table row. The byte fields grow flush by flush in measure, and ncurses stays 0 when
// that drawing is not available, where the table prints a dash instead.
struct Tally {
  std::vector<int> instances;
  std::size_t ours = 0;
  std::size_t ncurses = 0;
  std::size_t exact = 0;
  std::size_t visible = 0;
  std::size_t cleared = 0;

  // Counts changes between neighbours, not distinct values, so it relies on flushes being pushed
  // in the run's order. Instances 4, 4, 4, 7 give 2, while 4, 7, 4 would give 3.
  int count() const {
    int distinct = 0;
    for (std::size_t i = 0; i < instances.size(); ++i) {
      if (i == 0 || instances[i] != instances[i - 1]) ++distinct;
    }
    return distinct;
  }
};

// A zero denominator gives a dash, not a division: 150 over 100 prints 1.50, 150 over 0 prints
// "-".
std::string ratio(std::size_t numerator, std::size_t denominator) {
  if (denominator == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f",
                static_cast<double>(numerator) / static_cast<double>(denominator));
  return text;
}

// The count is a divisor and must not be 0. For a tally of one kind it is at least 1, since the
// entry is made only when a flush is added to it.
std::string perStep(std::size_t bytes, int count) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / count);
  return text;
}

// Every cell's glyph and whole attribute as the model has them.
bool emulatorShowsExactly(const test::VtermScreen& emulator, const Screen& screen) {
  // Stricter than the visible check below: the attribute dumps must match on blanks too, so a
  // space with another foreground fails here and can still pass there.
  return emulator.dumpCharacters() == test::dumpCharacters(screen) &&
         emulator.dumpAttributes() == test::dumpAttributes(screen);
}

// Code page 437 has a no-break space at 0xFF, which looks like a space. A zero character counts as
// blank as well.
bool looksBlank(char32_t character) {
  return character == 0 || character == U' ' || character == U'\u00A0';
}

// Every cell as a user sees it: a blank's foreground and blink do not show.
bool emulatorShowsVisibly(const test::VtermScreen& emulator, const Screen& screen) {
  // Rows and columns count from 1, so both bounds are included.
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const ScreenCell& wanted = screen.cell(row, column);
      const test::VtermScreen::Cell shown = emulator.cell(row, column);
      // The low four bits of an attribute are the foreground, the next three the background and
      // the top bit blink: 0x9E is foreground 14 on background 1, blinking.
      const int background = (wanted.attribute >> 4) & 0x07;
      // Two blanks need only the same background. If just one side is blank, the full comparison
      // below fails on the character.
      if (looksBlank(cp437ToUnicode(wanted.code)) && looksBlank(shown.character)) {
        if (shown.background != background) return false;
        continue;
      }
      if (shown.character != cp437ToUnicode(wanted.code) ||
          shown.foreground != (wanted.attribute & 0x0F) || shown.background != background ||
          shown.blink != ((wanted.attribute & 0x80) != 0)) {
        return false;
      }
    }
  }
  return true;
}

// How often the emulator, fed the bytes, showed the model's screen.
struct Checks {
  int checked = 0;
  int exactly = 0;
  int visibly = 0;
  // Call it after the flush's bytes have been fed to the emulator. The two results are counted
  // independently of each other.
  void check(const test::VtermScreen& emulator, const Screen& screen) {
    ++checked;
    if (emulatorShowsExactly(emulator, screen)) ++exactly;
    if (emulatorShowsVisibly(emulator, screen)) ++visibly;
  }
};

// One flush's bytes on xterm, escaped: what a step's count is made of.
void printFlush(const ScriptedRun& run, std::size_t flush) {
  const TerminalCapabilities capabilities =
      TerminalCapabilities::fromEnvironment({.term = "xterm-256color"});
  AnsiRenderer renderer(capabilities);
  renderer.setTerminalSize(Screen::kRows, Screen::kColumns);
  // A flush's bytes depend on what the renderer has drawn before, so the run is replayed from its
  // first state. An index past the last flush prints nothing.
  for (std::size_t i = 0; i < run.steps.size() && i <= flush; ++i) {
    const std::string bytes = renderer.render(run.steps[i].screen, run.steps[i].cursor);
    if (i != flush) continue;
    for (const char c : bytes) {
      // Where char is signed, a byte such as 0xE2 would be negative: it would pass the test for
      // control bytes and print with leading FFs.
      const auto byte = static_cast<unsigned char>(c);
      // The line break comes before the escape, so that each sequence starts a line of its own.
      if (byte == 0x1b) {
        std::printf("\n\\e");
      } else if (byte < 0x20 || byte >= 0x7f) {
        std::printf("\\x%02X", byte);
      } else {
        std::putchar(c);
      }
    }
    std::printf("\n");
  }
}

// Flush by flush, tab-separated: where the bytes go.
void printSteps(const ScriptedRun& run) {
  // XTERM_VERSION is set here but not in printFlush, so the two modes can report different bytes
  // for the same flush.
  const TerminalCapabilities capabilities =
      TerminalCapabilities::fromEnvironment({.term = "xterm-256color", .xtermVersion = "XTerm"});
  AnsiRenderer renderer(capabilities);
  renderer.setTerminalSize(Screen::kRows, Screen::kColumns);
  // The floor writers live as long as the renderer and get each state once, in the run's order.
  FloorWriter exact(FloorWriter::Kind::Exact, capabilities.backColorErase);
  FloorWriter visible(FloorWriter::Kind::Visible, capabilities.backColorErase);
  FloorWriter cleared(FloorWriter::Kind::VisibleWithOneClear, capabilities.backColorErase);
  std::printf("flush\tkind\tinstance\trow\tcolumn\tours\texact\tvisible\tcleared\n");
  for (std::size_t i = 0; i < run.steps.size(); ++i) {
    const Step& step = run.steps[i];
    // Only the frame's own bytes: the start, the cursor style query and the finish, which measure
    // adds to the first and last flush, are not in this column.
    const std::size_t ours = renderer.render(step.screen, step.cursor).size();
    std::printf("%zu\t%s\t%d\t%d\t%d\t%zu\t%zu\t%zu\t%zu\n", i,
                stepKindName(step.kind, step.scrollRows).c_str(), step.instance, step.screen.row(),
                step.screen.column(), ours, exact.bytesFor(step.screen, step.cursor),
                visible.bytesFor(step.screen, step.cursor),
                cleared.bytesFor(step.screen, step.cursor));
  }
}

// The terminals measured: TERM, and what the terminal itself sets besides.
struct Measured {
  TerminalCapabilities::Environment environment;
  const char* heading;
};

void measure(const ScriptedRun& run, const Measured& measured) {
  const char* const term = measured.environment.term;
  const TerminalCapabilities capabilities =
      TerminalCapabilities::fromEnvironment(measured.environment);
  AnsiRenderer renderer(capabilities);
  renderer.setTerminalSize(Screen::kRows, Screen::kColumns);
  FloorWriter exact(FloorWriter::Kind::Exact, capabilities.backColorErase);
  FloorWriter visible(FloorWriter::Kind::Visible, capabilities.backColorErase);
  FloorWriter cleared(FloorWriter::Kind::VisibleWithOneClear, capabilities.backColorErase);
  // One emulator takes the whole run, so a cell drawn wrong in one flush also fails the checks of
  // later flushes until something redraws it.
  test::VtermScreen oursShown(Screen::kRows, Screen::kColumns);
  Checks oursRight;

  bool withNcurses = false;
  std::string ncursesNote = "not built (libncurses-dev missing)";
#ifdef VESKAMORLIN_BENCH_NCURSES
  withNcurses = NcursesDrawing::available(term);
  if (!withNcurses) ncursesNote = std::string("no terminfo for ") + term;
  // Empty unless the terminfo entry was found. The loop tests this object before each use, and it
  // keeps ncurses's drawing state for the whole run.
  std::optional<NcursesDrawing> ncurses;
  if (withNcurses) ncurses.emplace(term);
  test::VtermScreen ncursesShown(Screen::kRows, Screen::kColumns);
  Checks ncursesRight;
#endif

  // Keyed by step kind and scrolled rows, so scrolls of 2 and of 3 rows get separate rows. The
  // map's order prints the kinds in the order of the enum.
  std::map<std::pair<int, int>, Tally> tallies;
  Tally whole;
  for (std::size_t i = 0; i < run.steps.size(); ++i) {
    const Step& step = run.steps[i];
    const bool first = i == 0;
    const bool last = i + 1 == run.steps.size();

    // What is sent once at the start is charged to the first flush, and what finish sends to the
    // last.
    std::string ours = first ? renderer.writer().start() : std::string();
    // As the device does: the end's frame on an alternate screen is not drawn.
    const bool endWithoutFrame = last && capabilities.alternateScreen;
    if (!endWithoutFrame) ours += renderer.render(step.screen, step.cursor);
    // The device asks its questions with the first screen.
    if (first) ours += renderer.writer().cursorStyleQuery();
    // The emulator is fed and checked before the finishing bytes are appended: those are counted,
    // but the comparison is with the screen as the flush left it.
    oursShown.feed(ours);
    if (!endWithoutFrame) oursRight.check(oursShown, step.screen);
    if (last) ours += renderer.finish(step.screen);

    std::size_t ncursesBytes = 0;
#ifdef VESKAMORLIN_BENCH_NCURSES
    if (ncurses) {
      std::string sent = first ? ncurses->takeStart() : std::string();
      // ncurses draws every state, including the last one that the renderer skips on an alternate
      // screen.
      sent += ncurses->draw(step.screen, step.cursor);
      ncursesShown.feed(sent);
      ncursesRight.check(ncursesShown, step.screen);
      if (last) sent += ncurses->finish();
      ncursesBytes = sent.size();
    }
#endif
    // The floors also count every state, the last included, but take no start or finish bytes.
    const std::size_t exactBytes = exact.bytesFor(step.screen, step.cursor);
    const std::size_t visibleBytes = visible.bytesFor(step.screen, step.cursor);
    const std::size_t clearedBytes = cleared.bytesFor(step.screen, step.cursor);

    // Indexing the map makes a zeroed tally on the first flush of a kind. Each flush is added
    // twice, to its kind and to the whole run.
    for (Tally* tally : {&tallies[{static_cast<int>(step.kind), step.scrollRows}], &whole}) {
      tally->instances.push_back(step.instance);
      tally->ours += ours.size();
      tally->ncurses += ncursesBytes;
      tally->exact += exactBytes;
      tally->visible += visibleBytes;
      tally->cleared += clearedBytes;
    }
  }

  std::printf("\n##### %s\n\n", measured.heading);
  std::printf(
      "| step | times | ours | ours per time | ncurses | exact floor | visible floor | "
      "visible floor, one clear | ours / ncurses | ours / exact | ours / visible | ours - "
      "visible, one clear |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  auto row = [withNcurses](const std::string& name, const Tally& tally, int times) {
    // The temporary strings behind the c_str() calls last until printf returns. The sizes are made
    // signed before subtracting, so 90 bytes against a floor of 100 prints -10 and does not wrap.
    std::printf("| %s | %d | %zu | %s | %s | %zu | %zu | %zu | %s | %s | %s | %+lld |\n",
                name.c_str(), times, tally.ours, perStep(tally.ours, times).c_str(),
                withNcurses ? std::to_string(tally.ncurses).c_str() : "-", tally.exact,
                tally.visible, tally.cleared,
                withNcurses ? ratio(tally.ours, tally.ncurses).c_str() : "-",
                ratio(tally.ours, tally.exact).c_str(), ratio(tally.ours, tally.visible).c_str(),
                static_cast<long long>(tally.ours) - static_cast<long long>(tally.cleared));
  };
  for (const auto& [key, tally] : tallies) {
    row(stepKindName(static_cast<StepKind>(key.first), key.second), tally, tally.count());
  }
  // The divisor here is the number of flushes, not of instances: a result's three flushes count
  // once in their own row and three times here.
  row("**whole run** (per flush)", whole, static_cast<int>(run.steps.size()));

  // libvterm, fed the same bytes, is the check that the counts are of a right screen.
  const std::size_t flushes = run.steps.size();
  // On an alternate screen the last flush is not checked, so the checked count is one below the
  // number of flushes.
  std::printf(
      "\nlibvterm fed the bytes showed the model's screen after %d of the %d flushes of ours "
      "drawn (of %zu; the end's frame on the alternate screen is not) as seen (a blank's "
      "foreground and blink aside), %d cell for cell",
      oursRight.visibly, oursRight.checked, flushes, oursRight.exactly);
#ifdef VESKAMORLIN_BENCH_NCURSES
  if (withNcurses) {
    std::printf("; of ncurses's, %d as seen, %d cell for cell.\n", ncursesRight.visibly,
                ncursesRight.exactly);
  } else {
    std::printf("; ncurses: %s.\n", ncursesNote.c_str());
  }
#else
  std::printf("; ncurses: %s.\n", ncursesNote.c_str());
#endif
}

}  // namespace
}  // namespace veskamorlin::bench

int main(int argc, char* argv[]) {
  using namespace veskamorlin::bench;
  // Must come before any ncurses drawing, which takes its output encoding from the locale. A fixed
  // locale keeps the user's settings out of the bytes and the decimal point in the tables.
  std::setlocale(LC_ALL, "C.UTF-8");
  const ScriptedRun run = recordScriptedRun();
  // The index counts from 0, as in the first column of --steps, and text that is no number reads
  // as 0. Without an index the option is passed over and the tables are printed.
  if (argc > 2 && std::strcmp(argv[1], "--flush") == 0) {
    printFlush(run, static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--steps") == 0) {
    printSteps(run);
    return 0;
  }
  std::printf("#### Bytes to the terminal over the scripted run\n\n");
  std::printf(
      "Horses A and C typed key by key: %zu keys, %zu flushes (exit status %d). Bytes per "
      "step kind, summed over the times it occurs.\n",
      run.keys, run.steps.size(), run.exitStatus);
  const Measured terminals[] = {
      {{.term = "xterm-256color", .xtermVersion = "XTerm(379)"},
       "xterm: TERM=xterm-256color, XTERM_VERSION set (REP)"},
      {{.term = "xterm-256color"}, "TERM=xterm-256color alone (no REP)"},
      {{.term = "tmux-256color", .tmuxSession = "/tmp/tmux-0/default,1,0"},
       "tmux: TERM=tmux-256color, TMUX set (no REP)"},
  };
  // Each call builds its own renderer, emulators and floors, so no terminal's state reaches the
  // next, and all are measured on the same recorded run.
  for (const Measured& terminal : terminals) measure(run, terminal);
  return 0;
}
