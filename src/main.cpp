#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <span>
#include <string_view>

#include "app/CommandLine.h"
#include "console/Console.h"
#include "console/Stops.h"
#include "handicap/Handicapper.h"
#include "terminal/KeyDecoder.h"
#include "terminal/Poller.h"
#include "terminal/Streams.h"
#include "terminal/TerminalDescription.h"
#include "terminal/TerminalDevice.h"
#include "terminal/TtySession.h"

namespace {

// A console that cannot be set up says so on a line of its own; nothing of the
// dialogue has appeared yet.
int startupFailure(std::string_view text) {
  veskamorlin::FdByteSink out(veskamorlin::StandardStreams::kOutput);
  out.write("\r\n");
  out.write(text);
  out.write("\r\n");
  return veskamorlin::kExitFatal;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace veskamorlin;
  // Before anything else opens a file: `<&-` must read as an empty input, not as the
  // program's own pipe.
  if (!StandardStreams::keepOpen()) return kExitFatal;
  const CommandLine command = readCommandLine(
      std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0), VESKAMORLIN_VERSION);
  if (command.action != CommandLine::Action::Run) {
    std::fputs(command.text.c_str(),
               command.action == CommandLine::Action::Refuse ? stderr : stdout);
    return std::fflush(stdout) == 0 ? command.exitStatus : kExitFatal;
  }
  try {
    const StandardStreams streams = StandardStreams::find();
    const bool interactiveInput = streams.inputIsTerminal;
    const bool interactiveOutput = streams.outputIsTerminal;
    const int terminalIn = interactiveInput ? StandardStreams::kInput : -1;
    const int terminalOut = interactiveOutput ? StandardStreams::kOutput : -1;

    TtySession session(terminalIn, terminalOut);
    const char* const term = std::getenv("TERM");
    SystemPoller poller;
    // Every wait of the run goes through the device's loop, whatever the streams are.
    TerminalDevice devices(session,
                           {StandardStreams::kInput, interactiveInput, terminalOut,
                            interactiveOutput ? -1 : StandardStreams::kOutput},
                           TerminalCapabilities::fromEnvironment(
                               {.term = term,
                                .colorTerm = std::getenv("COLORTERM"),
                                .termProgram = std::getenv("TERM_PROGRAM"),
                                .screenSession = std::getenv("STY"),
                                .noColor = std::getenv("NO_COLOR")},
                               interactiveInput || interactiveOutput
                                   ? readTerminalDescription(term, KeyDecoder::describedKeyNames())
                                   : std::nullopt),
                           poller);
    session.setRestoreBytes(devices.restoreBytes());
    FdByteSink redirectedOutput(StandardStreams::kOutput);

    Console console({interactiveInput, interactiveOutput, devices, devices,
                     interactiveOutput || interactiveInput ? &devices : nullptr,
                     interactiveOutput ? nullptr : &redirectedOutput});
    Handicapper handicapper(console);
    return console.run([&handicapper] { handicapper.run(); });
  } catch (const std::bad_alloc&) {
    return startupFailure("Out of memory");
  } catch (const std::exception&) {
    return startupFailure("Error during run-time initialization");
  }
}
