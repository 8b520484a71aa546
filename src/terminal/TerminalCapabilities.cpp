#include "terminal/TerminalCapabilities.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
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
    // plus colour, and that bold would stay on through a later 30-37). Its editing keys
    // are the same in both keypad modes, and its application keypad sends the keypad's
    // keys as digits whatever Num Lock says, so its entry's keypad transmit is not taken.
    {"linux",
     [](Caps& c) {
       c.keypadTransmit = false;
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
    // colour but has no way to give its own back (OSC 112), so its own stays. Its entry's
    // keypad transmit mode (application keypad) makes the keypad's arrows digits whatever
    // Num Lock says, and its editing keys are the same without it.
    {"rxvt",
     [](Caps& c) {
       c.keypadTransmit = false;
       c.blinks = false;
       c.cursorColour = false;
     }},
    // "dumb" describes no terminal's abilities, only the lack of a better name: the
    // screen is drawn as everywhere, without the questions and modes of newer terminals.
    {"dumb",
     [](Caps& c) {
       c.monochrome = false;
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

// The bytes of a mode string from a description, if they are nothing but plain escape
// sequences: they go to the terminal as they stand, and an entry may come from anywhere
// ($TERMINFO), so a string that would do more (set a title, load keys, reset the
// terminal) or holds other control bytes is not taken. Padding ("$<5>") is dropped.
std::optional<std::string> plainModeBytes(std::string_view text) {
  constexpr std::size_t kMaxModeBytes = 64;
  constexpr std::string_view kStringIntroducers = "]PX^_c";  // OSC, DCS, SOS, PM, APC, RIS
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at, 2) == "$<") {
      const std::size_t end = text.find('>', at);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 1;
      continue;
    }
    if (text[at] != '\x1b' || at + 1 == text.size()) return std::nullopt;
    const char first = text[at + 1];
    std::size_t end = at + 2;
    if (first == '[') {
      while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3f) ++end;
      if (end == text.size() || text[end] < 0x40 || text[end] > 0x7e) return std::nullopt;
      ++end;
    } else if (first < 0x20 || first > 0x7e ||
               kStringIntroducers.find(first) != std::string_view::npos) {
      return std::nullopt;
    }
    bytes.append(text.substr(at, end - at));
    at = end;
  }
  if (bytes.empty() || bytes.size() > kMaxModeBytes) return std::nullopt;
  return bytes;
}

// A description without colours (or with fewer than the PC's eight) is a monochrome
// terminal. One of eight says nothing against sixteen: the entries of xterm and GNU
// screen say eight, and both show sixteen.
void takeDescription(Caps& c, const TerminalDescription& description) {
  if (!description.colours || *description.colours < 8) c.monochrome = true;
  const std::optional<std::string> on = plainModeBytes(description.keypadOn);
  const std::optional<std::string> off = plainModeBytes(description.keypadOff);
  if (on && off) {
    c.keypadTransmit = true;
    c.keypadOn = *on;
    c.keypadOff = *off;
  }
  c.describedKeys = description.keys;
}

// VTE repeats any glyph on REP: seen on 0.70 (VTE_VERSION 7000), Debian 12's; older
// versions are not taken on trust.
constexpr int kVteRepeatsFrom = 7000;

}  // namespace

TerminalCapabilities TerminalCapabilities::fromEnvironment(
    const Environment& e, const std::optional<TerminalDescription>& description) {
  Caps capabilities;
  if (description && e.term != nullptr && *e.term != '\0') {
    takeDescription(capabilities, *description);
  }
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
  // Only a terminal's own word says that it repeats any glyph: TERM=xterm is claimed by
  // many that do not. Its variables stay set in tmux and GNU screen started from it, and
  // they repeat ASCII alone or nothing.
  const bool multiplexed = e.tmuxSession != nullptr || e.screenSession != nullptr || isTmux(e);
  capabilities.repeatsGlyphs =
      !multiplexed && startsWith(e.term, "xterm") &&
      ((e.xtermVersion != nullptr && *e.xtermVersion != '\0') ||
       (e.vteVersion != nullptr && std::atoi(e.vteVersion) >= kVteRepeatsFrom));
  // Set and not empty, whatever its value, as the convention has it.
  if (e.noColor != nullptr && *e.noColor != '\0') capabilities.monochrome = true;
  return capabilities;
}

}  // namespace veskamorlin
