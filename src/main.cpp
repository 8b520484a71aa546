#include <unistd.h>

#include <exception>
#include <new>
#include <string_view>

#include "console/Console.h"
#include "console/Stops.h"
#include "handicap/Handicapper.h"
#include "terminal/Streams.h"
#include "terminal/TtySession.h"

namespace {

// A console that cannot be set up says so on a line of its own; nothing of the
// dialogue has appeared yet.
int startupFailure(std::string_view text) {
  veskamorlin::FdByteSink out(STDOUT_FILENO);
  out.write("\r\n");
  out.write(text);
  out.write("\r\n");
  return veskamorlin::kExitFatal;
}

}  // namespace

// Until the terminal layer is in, a terminal is served like a plain stream, with its
// keys taken raw so that Enter and Ctrl+C arrive as bytes.
int main() {
  using namespace veskamorlin;
  try {
    const bool interactiveInput = ::isatty(STDIN_FILENO) == 1;
    const bool interactiveOutput = ::isatty(STDOUT_FILENO) == 1;
    TtySession session(interactiveInput ? STDIN_FILENO : -1, -1);
    SteadyClock clock;
    FdKeySource keys(STDIN_FILENO);
    FdByteSink stream(STDOUT_FILENO);
    Console console({interactiveInput, interactiveOutput, keys, clock, nullptr, &stream});
    Handicapper handicapper(console);
    return console.run([&handicapper] { handicapper.run(); });
  } catch (const std::bad_alloc&) {
    return startupFailure("Out of memory");
  } catch (const std::exception&) {
    return startupFailure("Error during run-time initialization");
  }
}
