// The program on a web page: the dialogue on the page's devices, run after run, every
// horse rated kept for the page's download as a race card. After a run's end its last
// screen stays until a key starts the next. The page may also have a race card rated.
#include <emscripten.h>

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "app/CardRun.h"
#include "app/SavedHorses.h"
#include "console/Console.h"
#include "handicap/Handicapper.h"
#include "web/WebDevice.h"

// clang-format off
EM_JS(void, veskamorlin_page_run_ended, (int status), {
  if (globalThis.veskamorlinPage.runEnded) globalThis.veskamorlinPage.runEnded(status);
});
// The bytes of the page's race card so far grow by these.
EM_JS(void, veskamorlin_page_saved, (const char* bytes, int length), {
  if (globalThis.veskamorlinPage.saved) {
    globalThis.veskamorlinPage.saved(UTF8ToString(bytes, length));
  }
});
// clang-format on

namespace {

// The last card's ranking, which the page reads through the pointer returned.
std::string ratedCard;

}  // namespace

// The race card of `length` bytes at `text` rated: the ranked table, then a line for
// every problem; or the line that says why it was not rated. Valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* veskamorlin_rate_card(const char* text, int length) {
  using namespace veskamorlin;
  std::string().swap(ratedCard);  // the last card's text makes room for this one's
  try {
    ratedCard = rateCardText(std::string_view(text, static_cast<std::size_t>(length)));
  } catch (const std::bad_alloc&) {
    return "the card: out of memory\n";
  }
  return ratedCard.c_str();
}

// Why the page does not rate a card of `bytes` bytes, asked before the page reads the
// file; null where it does rate it. Valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* veskamorlin_card_refusal(double bytes) {
  using namespace veskamorlin;
  static std::string refusal;
  const std::optional<std::string> why = pageCardRefusal(bytes);
  if (!why) return nullptr;
  refusal = *why;
  return refusal.c_str();
}

int main() {
  using namespace veskamorlin;
  // One card for every run of the page: its header once, with the first horse.
  std::string card;
  SavedHorses saved([&card](const SavedHorses::BytesFor& bytesFor) -> std::optional<std::string> {
    const std::string bytes = bytesFor({card, true, false});
    card += bytes;
    veskamorlin_page_saved(bytes.data(), static_cast<int>(bytes.size()));
    return std::nullopt;
  });
  for (;;) {
    WebDevice device;
    Console console({true, true, device, device, &device, nullptr});
    Handicapper handicapper(console, &saved);
    const int status = console.run([&handicapper] { handicapper.run(); });
    veskamorlin_page_run_ended(status);
    // A key, then the next run.
    KeyQueue queue;
    while (!queue.waiting()) device.fill(queue, std::nullopt);
  }
}
