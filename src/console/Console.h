#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "console/Devices.h"
#include "console/Keyboard.h"
#include "console/Printer.h"
#include "console/Screen.h"
#include "console/StreamPrinter.h"
#include "cp437/Text.h"
#include "numbers/NumberScan.h"
#include "numbers/RunError.h"

namespace veskamorlin {

// What the console runs on. display is used when output is interactive, stream
// otherwise.
struct ConsoleDevices {
  bool interactiveInput = false;
  bool interactiveOutput = false;
  KeySource& keys;
  Clock& clock;
  // The screen's display. With the output redirected it only rings the bell, on the
  // terminal the keys come from, where there is one.
  Display* display = nullptr;
  ByteSink* stream = nullptr;
};

// The operations the dialogue calls: the screen and printing, the answers, key
// polling and pauses, and the program's stops. It never calls the dialogue.
class Console {
 public:
  static constexpr std::string_view kModuleName = "VESKAMOR";
  // Length of the pause before the final step waits for its key.
  static constexpr Nanoseconds kFinalKeyDelay = std::chrono::milliseconds(250);

  explicit Console(ConsoleDevices devices);

  // Screen and printing.
  void clearScreen() { out().clearScreen(); }
  void clearTextWindow() { out().clearTextWindow(); }
  void setTextWindow(int top, int bottom) { out().setTextWindow(top, bottom); }
  void resetTextWindow() { out().resetTextWindow(); }
  void setColor(int foreground, int background, int border) {
    out().setColor(foreground, background, border);
  }
  void locate(int row, int column) { out().locate(row, column); }
  void printText(std::string_view text) { out().printText(text); }
  void newLine() { out().newLine(); }
  void tabTo(int column) { out().tabTo(column); }
  void printNumber(float value);
  static Text formatNumber(float value);
  static Text glyph(int code);
  void toggleKeyLabels() { out().toggleKeyLabels(); }

  // Answers: ask until the line holds one acceptable item.
  Text inputText(std::string_view prompt);
  float inputNumber(std::string_view prompt);

  // Keys and time.
  Text pollKey();
  // Blocks until pollKey has something to take; the title wait's pacing.
  void waitForKey();
  void pause(int seconds);

  // The dialogue's fresh start (the title, each new horse) asks the console to reset as
  // well. Nothing is open through the console that a reset would close, and its screen
  // and colours are set by the dialogue itself: it does nothing.
  void resetAll() {}

  // Stops. None returns.
  [[noreturn]] void endProgram();
  [[noreturn]] void raiseError(ErrorCode code, ErrorSite site = {});
  [[noreturn]] void breakStop();

  // Runs the program and then the final step of whatever stop ended it; returns the
  // exit status.
  int run(const std::function<void()>& program);

  // Brings the display or the stream up to date.
  // With output to a stream: what has gathered goes out once it is large.
  void sendLongStreamOutput();
  // What the stream printer holds, out to the stream.
  void writeStreamOutput();
  void present(CursorShape cursor = CursorShape::Hidden);

  // Redirected input ended during an answer, and it held line feeds but no carriage
  // return: its lines end with byte 10 alone, which is no key to an answer, so every
  // answer ran into one. Saying so is the caller's part.
  bool answerEndedAmongLineFeeds() const { return answerEndedAmongLineFeeds_; }

  const Screen* screen() const { return screen_.get(); }
  bool interactiveInput() const { return devices_.interactiveInput; }
  bool interactiveOutput() const { return devices_.interactiveOutput; }

 private:
  Printer& out() { return *out_; }
  Text ask(std::string_view prompt, ErrorSite site,
           const std::function<ScanStatus(const Text&)>& scan);
  void writeReport(const RunError& error);
  void finalStep(bool stopped);
  // Sleeps until the deadline; throws OutputLost as soon as the stream's reader is gone.
  void sleepWatchingOutput(Nanoseconds deadline);

  ConsoleDevices devices_;
  Keyboard keyboard_;
  std::unique_ptr<Screen> screen_;
  std::unique_ptr<StreamPrinter> stream_;
  Printer* out_;
  bool answerEndedAmongLineFeeds_ = false;
};

}  // namespace veskamorlin
