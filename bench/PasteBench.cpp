// A paste into an answer that is already full, through the whole path of the program: the
// bytes from the terminal's side of a pipe, the device's loop and decoder, the console's
// entry refusing every group with a bell, the frames to /dev/null, and the Ctrl+C behind
// the paste that stops the entry. Built into renderer_bench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "console/Console.h"
#include "console/Stops.h"
#include "terminal/Poller.h"
#include "terminal/Streams.h"
#include "terminal/TerminalDevice.h"
#include "terminal/TtySession.h"

namespace veskamorlin {
namespace {

void BM_PasteOf1MBIntoAFullAnswer(benchmark::State& state) {
  constexpr std::size_t kPaste = 1 << 20;
  const std::string typed = std::string(255, 'n') + std::string(kPaste, 'x') + "\x03";
  bool broke = false;
  for (auto _ : state) {
    int keyboard[2];
    if (::pipe(keyboard) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const int screen = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    {
      SystemPoller poller;
      TtySession session(-1, -1);
      TerminalDevice devices(session, {keyboard[0], true, screen, -1}, TerminalCapabilities{},
                             poller);
      Console console({true, true, devices, devices, &devices, nullptr});
      std::thread typist([&] {
        std::string_view left = typed;
        while (!left.empty()) {
          const ssize_t written = ::write(keyboard[1], left.data(), left.size());
          if (written <= 0) break;
          left.remove_prefix(static_cast<std::size_t>(written));
        }
      });
      try {
        console.inputText("Name of Horse");
      } catch (const BreakStop&) {
        broke = true;
      }
      typist.join();
    }
    ::close(keyboard[0]);
    ::close(keyboard[1]);
    ::close(screen);
  }
  if (!broke) state.SkipWithError("the break behind the paste did not stop the entry");
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(typed.size()));
}
BENCHMARK(BM_PasteOf1MBIntoAFullAnswer)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace veskamorlin
