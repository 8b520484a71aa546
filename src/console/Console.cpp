#include "console/Console.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "console/LineEditor.h"
#include "console/Stops.h"
#include "numbers/NumberFormat.h"
#include "numbers/NumberScan.h"

namespace veskamorlin {
namespace {

// Places of the console's own errors, shown after " at address ": the first group
// names the console, the second the operation.
constexpr std::uint16_t kConsoleSegment = 0x0002;
constexpr ErrorSite kInputTextSite{kConsoleSegment, 0x0050};
constexpr ErrorSite kInputNumberSite{kConsoleSegment, 0x0060};

Text keyText(const Key& key) {
  switch (key.kind) {
    case Key::Kind::Character:
      if (key.code == kIgnoredCharacter || key.code == 0) return {};
      return Text(1, static_cast<char>(key.code));
    case Key::Kind::Extended:
      return Text{'\0', static_cast<char>(key.code)};
    case Key::Kind::StreamLineFeed:
      return Text(1, '\n');
    case Key::Kind::Break:
    case Key::Kind::Unknown:
      break;
  }
  return {};
}

std::string_view scanMessage(ScanStatus status) {
  switch (status) {
    case ScanStatus::Overflow:
      return "Overflow";
    case ScanStatus::TypeMismatch:
      return "Type mismatch";
    default:
      return {};
  }
}

// A pause of this many seconds (2^17) or more, like one of 0 or fewer, has no time
// limit: only a key press ends it.
constexpr int kUnlimitedPauseFrom = 131072;

// The PC timer counts 1193182 input clocks a second and ticks every 65536 of them. The
// ticks are exact in whole numbers on every machine; seconds are split off first so that
// no product leaves 64 bits.
constexpr std::int64_t kClocksPerSecond = 1193182;
constexpr std::int64_t kClocksPerTick = 65536;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// The number of the tick running at `time` (counted from zero).
long long tickAt(Nanoseconds time) {
  const std::int64_t ns = time.count();
  const std::int64_t clocks = ns / kNanosecondsPerSecond * kClocksPerSecond +
                              ns % kNanosecondsPerSecond * kClocksPerSecond / kNanosecondsPerSecond;
  return clocks / kClocksPerTick;
}

// When the tick numbered `tick` begins, to the nanosecond below.
Nanoseconds tickStart(long long tick) {
  const std::int64_t clocks = tick * kClocksPerTick;
  return Nanoseconds(clocks / kClocksPerSecond * kNanosecondsPerSecond +
                     clocks % kClocksPerSecond * kNanosecondsPerSecond / kClocksPerSecond);
}

}  // namespace

Console::Console(ConsoleDevices devices)
    : devices_(devices), keyboard_(devices.keys, devices.clock) {
  if (devices_.interactiveOutput) {
    screen_ = std::make_unique<Screen>();
    out_ = screen_.get();
  } else {
    stream_ = std::make_unique<StreamPrinter>();
    out_ = stream_.get();
  }
}

void Console::printNumber(float value) {
  out().printText(formatNumber(value));
}

Text Console::formatNumber(float value) {
  return veskamorlin::formatNumber(value);
}

Text Console::glyph(int code) {
  return veskamorlin::glyph(code);
}

Text Console::inputText(std::string_view prompt) {
  Text value;
  ask(prompt, kInputTextSite, [&value](const Text& line) {
    TextScan scan = scanText(line);
    value = std::move(scan.value);
    return scan.status;
  });
  return value;
}

float Console::inputNumber(std::string_view prompt) {
  float value = 0;
  ask(prompt, kInputNumberSite, [&value](const Text& line) {
    const NumberScan scan = scanNumber(line);
    value = scan.value;
    return scan.status;
  });
  return value;
}

Text Console::ask(std::string_view prompt, ErrorSite site,
                  const std::function<ScanStatus(const Text&)>& scan) {
  for (;;) {
    sendLongStreamOutput();
    // The prompt wraps like any text but never moves to a new row first.
    out().writeText(prompt);
    out().writeText("? ");
    // The cursor is shown only for a wait that waits: with the next key already there
    // it would stand for no time, and a paste would cost a frame for each of its keys.
    // The entry has just looked for a key: the queue tells.
    LineEditor editor(out(), keyboard_, [this](CursorShape shape) {
      if (!keyboard_.keyQueued()) present(shape);
    });
    const Entry entry = editor.readEntry();
    if (entry.outcome == Entry::Outcome::EndOfInput) {
      answerEndedAmongLineFeeds_ = !devices_.interactiveInput && keyboard_.lineFeedsWithoutReturn();
      raiseError(ErrorCode::InputPastEndOfFile, site);
    }
    if (entry.outcome == Entry::Outcome::Break) breakStop();
    out().newLine();
    const ScanStatus status = scan(entry.text);
    if (status == ScanStatus::Accepted) return entry.text;
    const std::string_view message = scanMessage(status);
    if (!message.empty()) {
      out().newLine();
      out().printText(message);
    }
    out().newLine();
    out().printText("Redo from start");
    out().newLine();
  }
}

Text Console::pollKey() {
  if (!devices_.interactiveInput) {
    // A stream's byte may be long in coming: what stands printed must be out first.
    present();
    const std::optional<Key> key = keyboard_.takeKey();
    if (!key) endProgram();
    return keyText(*key);
  }
  while (keyboard_.keyWaiting()) {
    const std::optional<Key> key = keyboard_.takeKey();
    if (!key) endProgram();
    // Ctrl+Break is dropped and the next queued key examined instead.
    if (key->kind == Key::Kind::Break) continue;
    return keyText(*key);
  }
  // A keyboard that has gone away ends the run as the end of redirected input does,
  // instead of leaving the caller polling for ever.
  if (keyboard_.ended()) endProgram();
  return {};
}

void Console::waitForKey() {
  if (!devices_.interactiveInput) return;
  present();
  keyboard_.waitForKey();
}

void Console::pause(int seconds) {
  present();
  std::optional<Nanoseconds> deadline;
  if (seconds > 0 && seconds < kUnlimitedPauseFrom) {
    // 18 ticks a second plus one for every five seconds, a remainder of 3 or 4 rounding up.
    const long long ticks = 18LL * seconds + seconds / 5 + (seconds % 5 >= 3 ? 1 : 0);
    // The pause ends on the ticks-th tick from now, so it lasts between one tick less
    // than the limit and the full limit.
    deadline = tickStart(tickAt(devices_.clock.now()) + ticks);
  }
  if (!devices_.interactiveInput) {
    // Redirected input has no key presses to end a pause early.
    if (deadline) sleepWatchingOutput(*deadline);
    return;
  }
  keyboard_.waitForNewPress(deadline);
}

void Console::sleepWatchingOutput(Nanoseconds deadline) {
  // A reader that goes away during a pause ends the run then, not at the next write:
  // the clock's sleep ends early for it.
  for (;;) {
    if (devices_.stream && devices_.stream->readerGone()) throw OutputLost{};
    if (devices_.clock.now() >= deadline) return;
    devices_.clock.sleepUntil(deadline);
  }
}

void Console::endProgram() {
  throw ProgramEnd{};
}

void Console::raiseError(ErrorCode code, ErrorSite site) {
  throw RunError(code, site);
}

void Console::breakStop() {
  keyboard_.discardTypedAhead();
  out().printSystemText("*Break*");
  throw BreakStop{};
}

void Console::writeReport(const RunError& error) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", error.site().segment, error.site().offset);
  Text line(errorText(error.code()));
  line += " in ";
  line += "module ";
  line += kModuleName;
  line += " at address ";
  line += address;
  out().systemLineEnd();
  out().printSystemText(line);
  out().systemLineEnd();
}

void Console::finalStep(bool stopped) {
  if (stopped && devices_.interactiveInput && devices_.interactiveOutput) {
    out().systemLineEnd();
    out().printSystemText("Hit any key to return to system");
    present();
    devices_.clock.sleepUntil(devices_.clock.now() + kFinalKeyDelay);
    keyboard_.discardTypedAhead();
    keyboard_.takeKey();
    out().systemLineEnd();
  }
  present(CursorShape::Original);
  if (screen_ && devices_.display) devices_.display->finish();
}

int Console::run(const std::function<void()>& program) {
  int status = kExitNormal;
  try {
    program();
  } catch (const ProgramEnd&) {
    status = kExitNormal;
  } catch (const RunError& error) {
    writeReport(error);
    status = kExitFatal;
  } catch (const BreakStop&) {
    status = kExitBreak;
  } catch (const OutputLost&) {
    return kExitOutputLost;
  }
  try {
    finalStep(status != kExitNormal);
  } catch (const OutputLost&) {
    return kExitOutputLost;
  }
  return status;
}

void Console::sendLongStreamOutput() {
  // A script's answers never make the run wait, so a transcript would gather in memory
  // until the end: past this much it goes out at the next question.
  constexpr std::size_t kStreamPiece = std::size_t{64} * 1024;
  if (!screen_ && stream_->outputSize() >= kStreamPiece) writeStreamOutput();
}

void Console::writeStreamOutput() {
  if (!devices_.stream || !stream_->hasOutput()) return;
  devices_.stream->write(stream_->output());
  stream_->clearOutput();
  if (devices_.stream->lost()) throw OutputLost{};
}

void Console::present(CursorShape cursor) {
  if (screen_) {
    if (devices_.display) {
      for (unsigned bells = screen_->takeBells(); bells > 0; --bells) devices_.display->bell();
      devices_.display->present(*screen_, cursor);
      if (devices_.display->lost()) throw OutputLost{};
    }
  } else {
    // A stream has no bell: it rings where the keys are typed, once for what came
    // since the last look.
    if (stream_->takeBells() > 0 && devices_.display) devices_.display->bell();
    writeStreamOutput();
  }
}

}  // namespace veskamorlin
