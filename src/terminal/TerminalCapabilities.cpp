#include "terminal/TerminalCapabilities.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace veskamorlin {
namespace {

using Caps = TerminalCapabilities;
using Style = Caps::CursorStyle;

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

// Terminals that would print or mishandle xterm's newer sequences: no cursor colour,
// no keyboard modes.
void withoutXtermExtensions(Caps& c) {
  c.cursorColour = false;
  c.keyboardModes = false;
}

// The families, by the start of TERM; the first row that matches decides. A prefix
// ending in '#' wants a digit in that place (vt100, vt220, but not vte-256color); one
// ending in '$' is the whole name.
struct TermRow {
  std::string_view prefix;
  void (*apply)(Caps&);
};

constexpr TermRow kTermRows[] = {
    // The Linux console: cursor size by CSI ? n c; bright as bold (it takes 90-97 as bold
    // plus colour, and that bold would stay on through a later 30-37).
    {"linux",
     [](Caps& c) {
       c.cursorStyle = Style::LinuxConsole;
       c.brightViaBold = true;
       c.alternateScreen = false;
       withoutXtermExtensions(c);  // it would print an OSC it does not know
     }},
    // A hardware terminal's description: no colour, no cursor shapes.
    {"vt#",
     [](Caps& c) {
       c.alternateScreen = false;
       c.monochrome = true;
       c.cursorStyle = Style::None;
       c.asksCursorStyle = false;
       withoutXtermExtensions(c);
     }},
    {"xterm-mono", [](Caps& c) { c.monochrome = true; }},
    // tmux passes DECSCUSR on and erases in the current background itself, whatever its
    // outer terminal does.
    {"tmux", [](Caps&) {}},
    // GNU screen: no back-colour erase, drops the cursor shapes and shows the style
    // question as text; its alternate screen is off unless the user's screenrc says
    // "altscreen on", and nothing tells which.
    {"screen",
     [](Caps& c) {
       c.backColorErase = false;
       c.cursorStyle = Style::None;
       c.asksCursorStyle = false;
       c.alternateScreen = false;
       withoutXtermExtensions(c);
     }},
    {"xterm-kitty",
     [](Caps& c) {
       c.blinks = false;
       c.backColorErase = false;
     }},
    {"alacritty", [](Caps& c) { c.blinks = false; }},
    // st: Ins and Del are ESC [ 4 h and ESC [ P unless keypad transmit is on.
    {"st-", [](Caps& c) { c.keypadTransmit = true; }},
    {"st$", [](Caps& c) { c.keypadTransmit = true; }},
    // rxvt-unicode takes SGR 5 as a bright background, not as blinking. It takes a cursor
    // colour but has no way to give its own back (OSC 112), so its own stays.
    {"rxvt",
     [](Caps& c) {
       c.blinks = false;
       c.cursorColour = false;
     }},
    {"dumb",
     [](Caps& c) {
       c.cursorStyle = Style::None;
       c.asksCursorStyle = false;
       c.alternateScreen = false;
       withoutXtermExtensions(c);
     }},
};

bool matches(const char* term, std::string_view prefix) {
  if (prefix.ends_with('$')) {
    prefix.remove_suffix(1);
    return term != nullptr && std::string_view(term) == prefix;
  }
  if (!prefix.ends_with('#')) return startsWith(term, prefix);
  prefix.remove_suffix(1);
  return startsWith(term, prefix) && std::isdigit(static_cast<unsigned char>(term[prefix.size()]));
}

const TermRow* rowFor(const char* term) {
  for (const TermRow& row : kTermRows) {
    if (matches(term, row.prefix)) return &row;
  }
  return nullptr;
}

// tmux sets TERM_PROGRAM, and TERM to "screen" or "screen-256color" unless told
// otherwise. GNU screen started inside tmux keeps the TERM_PROGRAM it inherits, and
// sets TERM to "screen" or, for an outer terminal it has a description of,
// "screen.<outer TERM>": that form is GNU screen's alone, and trusted over TERM_PROGRAM.
bool isTmux(const Caps::Environment& e) {
  if (startsWith(e.term, "tmux")) return true;
  if (!equalsIgnoringCase(e.termProgram, "tmux")) return false;
  return !startsWith(e.term, "screen.");
}

}  // namespace

TerminalCapabilities TerminalCapabilities::fromEnvironment(const Environment& e) {
  Caps capabilities;
  capabilities.truecolor =
      equalsIgnoringCase(e.colorTerm, "truecolor") || equalsIgnoringCase(e.colorTerm, "24bit");
  if (e.term == nullptr || *e.term == '\0') {
    rowFor("dumb")->apply(capabilities);
  } else if (isTmux(e) && !startsWith(e.term, "linux") && !matches(e.term, "vt#")) {
    rowFor("tmux")->apply(capabilities);
    // tmux and GNU screen nested, in an order nothing tells: GNU screen would show the
    // style question as text, so it is not asked.
    if (e.screenSession != nullptr) {
      capabilities.asksCursorStyle = false;
      capabilities.keyboardModes = false;
    }
  } else if (const TermRow* row = rowFor(e.term)) {
    row->apply(capabilities);
  }
  // Inside GNU screen the outer terminal still draws the text, and its TERM_PROGRAM is
  // still there; tmux puts its own in its place.
  if (equalsIgnoringCase(e.termProgram, "iTerm.app")) capabilities.blinks = false;
  // Set and not empty, whatever its value, as the convention has it.
  if (e.noColor != nullptr && *e.noColor != '\0') capabilities.monochrome = true;
  return capabilities;
}

}  // namespace veskamorlin
