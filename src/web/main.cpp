// The program on a web page: the dialogue on the page's devices, run after run. After a
// run's end its last screen stays until a key starts the next.
#include <emscripten.h>

#include <optional>

#include "console/Console.h"
#include "handicap/Handicapper.h"
#include "web/WebDevice.h"

// clang-format off
EM_JS(void, veskamorlin_page_run_ended, (int status), {
  if (globalThis.veskamorlinPage.runEnded) globalThis.veskamorlinPage.runEnded(status);
});
// clang-format on

int main() {
  using namespace veskamorlin;
  for (;;) {
    WebDevice device;
    Console console({true, true, device, device, &device, nullptr});
    Handicapper handicapper(console);
    const int status = console.run([&handicapper] { handicapper.run(); });
    veskamorlin_page_run_ended(status);
    // A key, then the next run.
    KeyQueue queue;
    while (!queue.waiting()) device.fill(queue, std::nullopt);
  }
}
