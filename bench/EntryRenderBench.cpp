// What an answer entry costs on the terminal: the bytes the renderer writes for a
// burst of typed characters and for one edit in a long answer, and the CPU time per key
// from the key to the bytes. Built into renderer_bench, whose main is in RendererBench.cpp.
#include <benchmark/benchmark.h>

#include <string>

#include "console/LineEditor.h"
#include "console/Screen.h"
#include "protocol/AnsiRenderer.h"
#include "support/FakeDevices.h"

namespace veskamorlin {
namespace {

using test::FakeClock;
using test::ScriptedKeys;

// The dialogue's screen state: the frame's text window in light cyan, a prompt typed.
struct EntryScene {
  FakeClock clock;
  ScriptedKeys keys{clock};
  Keyboard keyboard{keys, clock};
  Screen screen;
  AnsiRenderer renderer{TerminalCapabilities{}};
  std::size_t lastFlush = 0;
  LineEditor editor{screen, keyboard, [this](CursorShape shape) {
                      lastFlush = renderer.render(screen, shape).size();
                    }};

  EntryScene() {
    screen.setColor(11, 0, 0);
    screen.setTextWindow(5, 19);
    screen.tabTo(25);
    screen.printText("Name of Horse? ");
    renderer.render(screen, CursorShape::Hidden);  // the first, whole repaint
  }
};

void BM_BurstOf16TypedCharacters(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    EntryScene scene;
    scene.keys.type(std::string(16, 'k'));
    scene.keys.type("\r", test::seconds(1));
    scene.editor.readEntry();
    bytes = scene.lastFlush;  // the flush before Enter: the whole group at once
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BurstOf16TypedCharacters);

void BM_OneEditInTheMiddleOfALongAnswer(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    EntryScene scene;
    std::string answer;
    for (int i = 0; i < 200; ++i) answer += static_cast<char>('a' + i % 26);
    scene.keys.type(answer);
    // Home, 100 steps right, then one character inserted: the tail moves one cell on.
    std::string edit = "\x0b";
    edit += std::string(100, '\x1c');
    edit += "\x12";
    scene.keys.type(edit, test::seconds(1));
    scene.keys.type("x", test::seconds(2));
    scene.keys.type("\r", test::seconds(3));
    scene.editor.readEntry();
    bytes = scene.lastFlush;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OneEditInTheMiddleOfALongAnswer);

// From the key to the bytes, one key at a time as a typist types.
void BM_CpuPerKey(benchmark::State& state) {
  constexpr int kKeys = 200;
  for (auto _ : state) {
    EntryScene scene;
    for (int i = 0; i < kKeys; ++i) {
      scene.keys.type(i % 10 == 9 ? "\b" : "q", test::milliseconds(100 * (i + 1)));
    }
    scene.keys.type("\r", test::seconds(1000));
    scene.editor.readEntry();
    benchmark::DoNotOptimize(scene.lastFlush);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_CpuPerKey);

}  // namespace
}  // namespace veskamorlin
