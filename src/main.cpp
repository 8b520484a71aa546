#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/CardRun.h"
#include "app/CommandLine.h"
#include "app/SavedHorses.h"
#include "console/Console.h"
#include "console/Stops.h"
#include "cp437/ShownText.h"
#include "handicap/Handicapper.h"
#include "protocol/KeyDecoder.h"
#include "terminal/CardFile.h"
#include "terminal/Files.h"
#include "terminal/OutputFile.h"
#include "terminal/Poller.h"
#include "terminal/Streams.h"
#include "terminal/TerminalDevice.h"
#include "terminal/Terminfo.h"
#include "terminal/TtySession.h"

namespace {

// A console that cannot be set up says so on a line of its own; nothing of the
// dialogue has appeared yet.
int startupFailure(std::string_view text) {
  // Written straight to the descriptor, because there may be no Console to write through.
  veskamorlin::FdByteSink out(veskamorlin::StandardStreams::kOutput);
  out.write("\r\n");
  out.write(text);
  out.write("\r\n");
  return veskamorlin::kExitFatal;
}

// An answer file whose lines end with line feeds alone: each of them is skipped in an
// answer, so the answers run together until the input ends.
constexpr const char* kLineFeedsOnly =
    "veskamorlin: the answers held line feeds but no carriage return, and an answer ends "
    "with a carriage return (byte 13): give them carriage returns first: "
    "sed 's/$/\\r/' answers | veskamorlin\n";  // \\r: the two characters sed reads; \n: line end

// Whether the terminal that shows the messages and the table takes UTF-8, as far as the
// locale tells. Outside text in them is shown safe for one that does; on one that does
// not, a byte of a UTF-8 character may be a C1 control.
bool terminalTakesUtf8() {
  return veskamorlin::localeTakesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                      std::getenv("LANG"));
}

// Text for a terminal, as its character set can show it.
std::string forTerminal(std::string_view text, bool utf8) {
  return utf8 ? std::string(text) : veskamorlin::shownInAscii(text);
}

void complain(const std::string& path, const std::string& what) {
  const std::string line = "veskamorlin: " + veskamorlin::shownFileName(path) + ": " + what + "\n";
  std::fputs(forTerminal(line, terminalTakesUtf8()).c_str(), stderr);
}

// What the saved horses look at of the card, as the file holds it.
veskamorlin::SavedHorses::CardLook cardLook(const veskamorlin::AppendedFile::Contents& contents) {
  return {contents.start, contents.startIsWhole, contents.endsOpen};
}

// Standard output that failed: one message and status 1, or the status of a reader that
// went away, which is no error of the program's.
int outputFailure(int error) {
  if (error == EPIPE) return veskamorlin::kExitOutputLost;
  std::fprintf(stderr, "veskamorlin: standard output: %s\n", std::strerror(error));
  return veskamorlin::kExitFatal;
}

// Text for standard output, written whole and closed; where it cannot be, the status says so.
int writeOutput(std::string_view text, bool outputOpen) {
  if (!outputOpen) return outputFailure(EBADF);
  veskamorlin::OutputFile out(veskamorlin::StandardStreams::kOutput);
  out.write(text);
  return out.close() ? 0 : outputFailure(out.error());
}

// --card: the whole file rated and ranked; the terminal's modes are never touched. The
// problems go to standard error as they are found, the ranking to standard output, each
// write of it checked.
int rateCardFile(const veskamorlin::CommandLine& command, bool outputOpen) {
  using namespace veskamorlin;
  if (!outputOpen) return outputFailure(EBADF);
  OutputFile out(StandardStreams::kOutput);
  OutputFile messages(2);  // standard error
  const bool utf8 = terminalTakesUtf8();
  // The table shown on a terminal whose character set is not UTF-8 spells out the
  // names' bytes beyond ASCII; in a file, and as CSV and JSON, it keeps them.
  const bool tableInAscii = !utf8 && StandardStreams::find().outputIsTerminal;
  CardLook look;
  look.format = command.format == card::Format::Table && tableInAscii ? card::Format::TableInAscii
                                                                      : command.format;
  look.delimiter = command.delimiter;
  // A wider terminal gives a long name more room; anything else gets the screen's width.
  const int columns = StandardStreams::outputColumns();
  if (columns > static_cast<int>(card::kTableWidth))
    look.tableWidth = static_cast<std::size_t>(columns);
  const auto toOutput = [&out](std::string_view piece) { return out.write(piece); };
  const auto toMessages = [&messages, utf8](std::string_view piece) {
    return messages.write(forTerminal(piece, utf8));
  };
  CardRun run;
  try {
    const CardFile::Opened opened = CardFile::open(command.cardPath);
    if (!opened.file) {
      complain(command.cardPath, opened.error);
      return kExitUsage;
    }
    run = rateCard(command.cardPath, *opened.file, look, toOutput, toMessages);
  } catch (const std::bad_alloc&) {
    run.outOfMemory = true;  // not even the card's first piece fitted
  }
  if (run.readError) {
    complain(command.cardPath, *run.readError);
    return kExitUsage;
  }
  if (run.outOfMemory) {
    complain(command.cardPath, outOfMemoryText(run.rows));
    return kExitFatal;
  }
  if (!out.close()) return outputFailure(out.error());
  return run.exitStatus;
}

}  // namespace

namespace veskamorlin {
namespace {

// What the terminal can do, from the environment and, where a terminal is on either
// side, its own description.
TerminalCapabilities terminalCapabilities(bool onATerminal) {
  const char* const term = std::getenv("TERM");
  return TerminalCapabilities::fromEnvironment(
      {.term = term,
       .colorTerm = std::getenv("COLORTERM"),
       .termProgram = std::getenv("TERM_PROGRAM"),
       .screenSession = std::getenv("STY"),
       .noColor = std::getenv("NO_COLOR"),
       .tmuxSession = std::getenv("TMUX"),
       .xtermVersion = std::getenv("XTERM_VERSION"),
       .vteVersion = std::getenv("VTE_VERSION"),
       .kittyWindow = std::getenv("KITTY_WINDOW_ID")},
      onATerminal ? readTerminalDescription(term, KeyDecoder::describedKeyNames()) : std::nullopt);
}

// --save's card, opened and its header checked before the terminal is touched; the
// status to end with where it cannot be taken.
std::optional<int> openSavedCard(const CommandLine& command, std::optional<AppendedFile>& savedCard,
                                 std::optional<SavedHorses>& savedHorses) {
  if (command.savePath.empty()) return std::nullopt;
  AppendedFile::Opened opened = AppendedFile::open(command.savePath);
  if (!opened.file) {
    complain(command.savePath, opened.error);
    return kExitUsage;
  }
  const AppendedFile::Contents& opening = opened.file->opening();
  if (const std::optional<std::string> refusal = SavedHorses::refusal(cardLook(opening))) {
    complain(command.savePath, *refusal);
    return kExitUsage;
  }
  savedCard.emplace(std::move(*opened.file));
  savedHorses.emplace([&savedCard](const SavedHorses::BytesFor& bytesFor) {
    return savedCard->append([&bytesFor](const AppendedFile::Contents& contents) {
      return bytesFor(cardLook(contents));
    });
  });
  return std::nullopt;
}

// The dialogue on the real devices, whatever the standard streams are.
int runDialogue(const CommandLine& command, SavedHorses* savedHorses) {
  const StandardStreams streams = StandardStreams::find();
  const bool interactiveInput = streams.inputIsTerminal;
  const bool interactiveOutput = streams.outputIsTerminal;
  const int terminalIn = interactiveInput ? StandardStreams::kInput : -1;
  const int terminalOut = interactiveOutput ? StandardStreams::kOutput : -1;

  TtySession session(terminalIn, terminalOut);
  SystemPoller poller;
  // Every wait of the run goes through the device's loop, whatever the streams are.
  TerminalDevice devices(session,
                         {StandardStreams::kInput, interactiveInput, terminalOut,
                          interactiveOutput ? -1 : StandardStreams::kOutput},
                         terminalCapabilities(interactiveInput || interactiveOutput), poller);
  session.setRestoreBytes(devices.restoreBytes());
  FdByteSink redirectedOutput(StandardStreams::kOutput);

  Console console({interactiveInput, interactiveOutput, devices, devices,
                   interactiveOutput || interactiveInput ? &devices : nullptr,
                   interactiveOutput ? nullptr : &redirectedOutput});
  Handicapper handicapper(console, savedHorses);
  const int status = console.run([&handicapper] { handicapper.run(); });
  // Said beside the transcript, never in it: the report there is the same either way.
  if (console.answerEndedAmongLineFeeds()) std::fputs(kLineFeedsOnly, stderr);
  if (savedHorses && savedHorses->failure()) {
    complain(command.savePath, "horses not saved from then on: " + *savedHorses->failure());
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace
}  // namespace veskamorlin

int main(int argc, char* argv[]) {
  using namespace veskamorlin;
  // Before anything else opens a file: `<&-` must read as an empty input, not as the
  // program's own pipe, and `>&-` is no place for an answer to go.
  const bool outputOpen = OutputFile::isOpen(StandardStreams::kOutput);
  if (!StandardStreams::keepOpen()) return kExitFatal;
  const CommandLine command = readCommandLine(
      std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0), VESKAMORLIN_VERSION);
  if (command.action == CommandLine::Action::Refuse) {
    std::fputs(forTerminal(command.text, terminalTakesUtf8()).c_str(), stderr);
    return command.exitStatus;
  }
  if (command.action == CommandLine::Action::Help ||
      command.action == CommandLine::Action::Version) {
    const int failed = writeOutput(command.text, outputOpen);
    return failed != 0 ? failed : command.exitStatus;
  }
  if (command.action == CommandLine::Action::Card) return rateCardFile(command, outputOpen);
  std::optional<AppendedFile> savedCard;
  std::optional<SavedHorses> savedHorses;
  if (const std::optional<int> refused = openSavedCard(command, savedCard, savedHorses)) {
    return *refused;
  }
  try {
    return runDialogue(command, savedHorses ? &*savedHorses : nullptr);
  } catch (const std::bad_alloc&) {
    return startupFailure("Out of memory");
  } catch (const std::exception&) {
    return startupFailure("Error during run-time initialization");
  }
}
