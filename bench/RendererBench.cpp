// The renderer's CPU time for the flushes that matter to a typist, on states recorded from
// the scripted run: one character typed, an edit in the middle of a long answer, an Enter
// refused at the window's bottom, and a whole repaint. The results print as a Markdown
// table (see bench/README.md).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "MarkdownBench.h"
#include "ScriptedRun.h"
#include "console/LineEditor.h"
#include "protocol/AnsiRenderer.h"
#include "support/FakeDevices.h"

namespace veskamorlin::bench {
namespace {

using Clock = std::chrono::steady_clock;

const ScriptedRun& scriptedRun() {
  static const ScriptedRun kRun = recordScriptedRun();
  return kRun;
}

AnsiRenderer xtermRenderer() {
  AnsiRenderer renderer(TerminalCapabilities::fromEnvironment({.term = "xterm-256color"}));
  renderer.setTerminalSize(Screen::kRows, Screen::kColumns);
  return renderer;
}

// A render as the running program makes it: the renderer as the frames before have left
// it (copied, untimed), and the frame to time.
struct Transition {
  AnsiRenderer renderer;
  const Screen* after;
  CursorShape afterCursor;
};

// Every step of the kind, each with the renderer that has drawn the run's frames before
// it in the run's order, from the start.
std::vector<Transition> transitionsTo(StepKind kind, int scrollRows) {
  std::vector<Transition> transitions;
  AnsiRenderer renderer = xtermRenderer();
  benchmark::DoNotOptimize(renderer.writer().start());
  for (const Step& step : scriptedRun().steps) {
    if (step.kind == kind && step.scrollRows == scrollRows) {
      transitions.push_back({renderer, &step.screen, step.cursor});
    }
    benchmark::DoNotOptimize(renderer.render(step.screen, step.cursor));
  }
  return transitions;
}

// Only the render of the transition's frame is timed.
void timeTransitions(benchmark::State& state, const std::vector<Transition>& transitions) {
  if (transitions.empty()) {
    state.SkipWithError("the scripted run has no such step");
    return;
  }
  std::size_t next = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Transition& transition = transitions[next++ % transitions.size()];
    AnsiRenderer renderer = transition.renderer;
    const Clock::time_point start = Clock::now();
    std::string out = renderer.render(*transition.after, transition.afterCursor);
    benchmark::DoNotOptimize(out.data());
    const Clock::time_point end = Clock::now();
    bytes += out.size();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_RenderTypedKey(benchmark::State& state) {
  timeTransitions(state, transitionsTo(StepKind::TypedCharacter, 0));
}
BENCHMARK(BM_RenderTypedKey)->UseManualTime();

// A 200-character answer with the cursor at its middle in insert mode, and the same after
// one more character there: the model has drawn the whole tail again, one cell on.
std::vector<Transition> editInTheMiddle() {
  static std::vector<Screen> frames;
  if (frames.empty()) {
    test::FakeClock clock;
    test::ScriptedKeys keys(clock);
    Keyboard keyboard(keys, clock);
    const Step& question = scriptedRun().steps.at(1);  // the frame with the name question
    Screen screen = question.screen;
    std::vector<Screen> shown;
    LineEditor editor(screen, keyboard, [&](CursorShape) { shown.push_back(screen); });
    std::string answer;
    for (int i = 0; i < 200; ++i) answer += static_cast<char>('a' + i % 26);
    keys.type(answer, std::chrono::seconds(1));
    std::string edit = "\x0b";         // Home
    edit += std::string(100, '\x1c');  // 100 to the right
    edit += "\x12";                    // insert mode
    keys.type(edit, std::chrono::seconds(2));
    keys.type("x", std::chrono::seconds(3));
    keys.type("\r", std::chrono::seconds(4));
    editor.readEntry();
    frames = std::move(shown);
  }
  // The run's title and frame, then the entry's frames as it waited for each key; the
  // last wait showed the edit.
  AnsiRenderer renderer = xtermRenderer();
  benchmark::DoNotOptimize(renderer.writer().start());
  for (std::size_t step = 0; step < 2; ++step) {
    const Step& shown = scriptedRun().steps.at(step);
    benchmark::DoNotOptimize(renderer.render(shown.screen, shown.cursor));
  }
  for (std::size_t frame = 0; frame + 1 < frames.size(); ++frame) {
    benchmark::DoNotOptimize(renderer.render(frames[frame], CursorShape::Underline));
  }
  std::vector<Transition> transitions;
  transitions.push_back({renderer, &frames.back(), CursorShape::HalfBlock});
  return transitions;
}

void BM_RenderEditInTheMiddleOfALongAnswer(benchmark::State& state) {
  timeTransitions(state, editInTheMiddle());
}
BENCHMARK(BM_RenderEditInTheMiddleOfALongAnswer)->UseManualTime();

void BM_RenderEnterRefusedAtTheWindowBottom(benchmark::State& state) {
  timeTransitions(state, transitionsTo(StepKind::WindowScroll, 3));
}
BENCHMARK(BM_RenderEnterRefusedAtTheWindowBottom)->UseManualTime();

// The state of the run with the most text on its screen.
const Step* busiestStep() {
  const Step* busiest = nullptr;
  int most = -1;
  for (const Step& step : scriptedRun().steps) {
    int text = 0;
    for (const ScreenCell& cell : step.screen.cells()) text += cell.code != ' ' ? 1 : 0;
    if (text > most) {
      most = text;
      busiest = &step;
    }
  }
  return busiest;
}

// The busiest state of the run, drawn from nothing.
void BM_RenderFullRepaint(benchmark::State& state) {
  const Step* busiest = busiestStep();
  AnsiRenderer renderer = xtermRenderer();
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.invalidate();
    std::string out = renderer.render(busiest->screen, busiest->cursor);
    benchmark::DoNotOptimize(out.data());
    bytes += out.size();
  }
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RenderFullRepaint);

// What each frame also costs on the alternate screen: the rows a signal would carry back,
// prepared from the busiest state (25 rows, the cursor at the bottom).
void BM_CarriedRowsOfTheBusiestScreen(benchmark::State& state) {
  const Step* busiest = busiestStep();
  Screen screen = busiest->screen;
  screen.locate(25, 80);
  AnsiRenderer renderer = xtermRenderer();
  renderer.render(screen, CursorShape::Hidden);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = renderer.carriedRows(screen);
    benchmark::DoNotOptimize(out.data());
    bytes += out.size();
  }
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CarriedRowsOfTheBusiestScreen);

// The median of the repetitions of every case as one row of a Markdown table.
class MarkdownReporter final : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override {
    std::printf("#### Renderer CPU (Google Benchmark, xterm-256color capabilities)\n\n");
    std::printf("| case | what is timed | real time | CPU time | bytes |\n");
    std::printf("|---|---|---:|---:|---:|\n");
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        std::printf("| %s | %s | - | - | - |\n", run.run_name.function_name.c_str(),
                    run.error_message.c_str());
        continue;
      }
      if (!shownInTable(run)) continue;
      const std::string& name = run.run_name.function_name;
      const auto items = run.counters.find("items_per_second");
      std::string realTime, cpuTime;
      if (items != run.counters.end() && items->second.value > 0) {
        // Per key: the CPU time of one key is the inverse of the rate.
        realTime = "-";
        cpuTime = microseconds(1.0 / items->second.value) + " per key";
      } else {
        const double unit = secondsPer(run.time_unit);
        realTime = microseconds(run.GetAdjustedRealTime() * unit);
        cpuTime = microseconds(run.GetAdjustedCPUTime() * unit);
        // Under manual time the CPU time covers the untimed render too.
        if (run.run_name.time_type == "manual_time") cpuTime = "-";
      }
      const auto bytes = run.counters.find("bytes");
      char bytesText[32] = "-";
      if (bytes != run.counters.end()) {
        std::snprintf(bytesText, sizeof bytesText, "%.1f", bytes->second.value);
      }
      std::printf("| %s | %s | %s | %s | %s |\n", name.c_str(), describe(name).c_str(),
                  realTime.c_str(), cpuTime.c_str(), bytesText);
    }
  }

 private:
  static std::string microseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f µs", seconds * 1e6);
    return text;
  }

  static std::string describe(const std::string& name) {
    static const std::map<std::string, std::string> kWhat = {
        {"BM_RenderTypedKey", "render after one character typed at an answer's end (run's 60)"},
        {"BM_RenderEditInTheMiddleOfALongAnswer",
         "render after a character inserted at 100 of a 200-character answer"},
        {"BM_RenderEnterRefusedAtTheWindowBottom",
         "render after Enter refused on the window's last row (3-row scroll)"},
        {"BM_RenderFullRepaint", "invalidate + render of the run's busiest state"},
        {"BM_CarriedRowsOfTheBusiestScreen",
         "the rows a stop carries back, prepared at every frame (busiest state, 25 rows)"},
        {"BM_BurstOf16TypedCharacters", "a whole entry scene with 16 keys at once"},
        {"BM_OneEditInTheMiddleOfALongAnswer", "a whole entry scene, 200 keys and an edit"},
        {"BM_CpuPerKey", "key to bytes through the line editor and the renderer"},
    };
    return describeCase(kWhat, name);
  }
};

}  // namespace
}  // namespace veskamorlin::bench

int main(int argc, char* argv[]) {
  veskamorlin::bench::MarkdownReporter reporter;
  return veskamorlin::bench::runBenchmarks(argc, argv, 3, reporter);
}
