#include "terminal/TerminalCapabilities.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace veskamorlin {
namespace {

bool startsWith(const char* text, std::string_view prefix) {
  return text != nullptr && std::string_view(text).substr(0, prefix.size()) == prefix;
}

bool equalsIgnoringCase(const char* text, std::string_view other) {
  if (text == nullptr) return false;
  const std::string_view value(text);
  return value.size() == other.size() &&
         std::equal(value.begin(), value.end(), other.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

TerminalCapabilities TerminalCapabilities::fromEnvironment(const char* term, const char* colorTerm,
                                                           const char* termProgram) {
  TerminalCapabilities capabilities;
  capabilities.truecolor =
      equalsIgnoringCase(colorTerm, "truecolor") || equalsIgnoringCase(colorTerm, "24bit");

  const bool tmux = startsWith(term, "tmux") || equalsIgnoringCase(termProgram, "tmux");
  if (term == nullptr || *term == '\0' || startsWith(term, "dumb")) {
    capabilities.cursorStyle = CursorStyle::None;
    capabilities.alternateScreen = false;
  } else if (startsWith(term, "linux")) {
    capabilities.cursorStyle = CursorStyle::LinuxConsole;
    capabilities.brightViaBold = true;
    capabilities.alternateScreen = false;
  } else if (startsWith(term, "vt")) {
    capabilities.alternateScreen = false;
  } else if (tmux) {
    // tmux erases in the current background, whatever its outer terminal does.
  } else if (startsWith(term, "screen")) {
    capabilities.backColorErase = false;
    capabilities.cursorStyle = CursorStyle::None;
    // Off unless the user's screenrc says "altscreen on", and nothing tells which: on
    // the screen itself a stop's report stays where it stands either way.
    capabilities.alternateScreen = false;
  } else if (startsWith(term, "xterm-kitty")) {
    capabilities.blinks = false;
    capabilities.backColorErase = false;
  } else if (startsWith(term, "alacritty")) {
    capabilities.blinks = false;
  }
  // Inside GNU screen the outer terminal still draws the text, and its TERM_PROGRAM is
  // still there; tmux puts its own in its place.
  if (equalsIgnoringCase(termProgram, "iTerm.app")) capabilities.blinks = false;
  return capabilities;
}

}  // namespace veskamorlin
