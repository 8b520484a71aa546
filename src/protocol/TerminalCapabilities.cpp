#include "protocol/TerminalCapabilities.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "cp437/TextCompare.h"

namespace veskamorlin {
namespace {

using Caps = TerminalCapabilities;
using Style = Caps::CursorStyle;

bool startsWith(const char* text, std::string_view prefix) {
  return text != nullptr && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// An environment variable, set and the same as the name but for case.
bool equalsIgnoringCase(const char* text, std::string_view name) {
  return text != nullptr && veskamorlin::equalsIgnoringCase(text, name);
}

void withStsOwnKeys(Caps& c) {
  c.keypadTransmit = false;
  const DescribedKey keys[] = {
      {"kich1", "\x1b[4h"},  // Ins
      {"kIC", "\x1b[4l"},    // Shift+Ins
      {"kIC5", "\x1b[L"},    // Ctrl+Ins
      {"kdch1", "\x1b[P"},   // Del
      {"kDC", "\x1b[2K"},    // Shift+Del
      {"kDC5", "\x1b[M"},    // Ctrl+Del
  };
  c.describedKeys.insert(c.describedKeys.end(), std::begin(keys), std::end(keys));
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
     }},
    // A hardware terminal's description: no colour, no cursor shapes.
    {"vt#",
     [](Caps& c) {
       c.alternateScreen = false;
       c.monochrome = true;
       c.cursorStyle = Style::None;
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
       c.alternateScreen = false;
     }},
    {"xterm-kitty",
     [](Caps& c) {
       c.blinks = false;
       c.backColorErase = false;
     }},
    {"alacritty", [](Caps& c) { c.blinks = false; }},
    // st: its keypad transmit mode (application keypad) makes the keypad's arrows digits
    // whatever Num Lock says, so its entry's is not taken; outside it st sends its
    // editing keys as no other terminal does, and they are read as it sends them.
    {"st-", withStsOwnKeys},
    {"st$", withStsOwnKeys},
    // rxvt-unicode takes SGR 5 as a bright background, not as blinking. Its entry's
    // keypad transmit mode (application keypad) makes the keypad's arrows digits whatever
    // Num Lock says, and its editing keys are the same without it.
    {"rxvt",
     [](Caps& c) {
       c.keypadTransmit = false;
       c.blinks = false;
     }},
    // "dumb" describes no terminal's abilities, only the lack of a better name: the
    // screen is drawn as everywhere, without the questions and modes of newer terminals.
    {"dumb",
     [](Caps& c) {
       c.monochrome = false;
       c.cursorStyle = Style::None;
       c.alternateScreen = false;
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

// The bytes of one way of a keypad transmit string and the modes they touch, one bit a
// mode.
struct KeypadBytes {
  std::string bytes;
  unsigned modes = 0;
};

// The end of a padding mark ("$<5>", "$<2.5*/>") that starts at `at`, past its '>';
// nothing where it is not one.
std::optional<std::size_t> paddingEnd(std::string_view text, std::size_t at) {
  if (text.substr(at, 2) != "$<") return std::nullopt;
  std::size_t end = at + 2;
  bool digit = false;
  bool point = false;
  for (; end < text.size(); ++end) {
    if (std::isdigit(static_cast<unsigned char>(text[end]))) {
      digit = true;
    } else if (text[end] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digit) return std::nullopt;
  bool proportional = false;  // '*': by the lines affected
  bool mandatory = false;     // '/': even where the terminal has flow control
  for (; end < text.size(); ++end) {
    if (text[end] == '*' && !proportional) {
      proportional = true;
    } else if (text[end] == '/' && !mandatory) {
      mandatory = true;
    } else {
      break;
    }
  }
  if (end == text.size() || text[end] != '>') return std::nullopt;
  return end + 1;
}

// An entry's smkx (`on`) or rmkx as the keypad modes it sets, in its own order, padding
// dropped; nothing where it holds anything else, the other way's form or a mode twice:
// such a string is refused as a whole. Only those modes reach the terminal from an entry,
// which may come from anywhere ($TERMINFO) and could otherwise turn on mouse reports,
// erase the scrollback or resize the window.
std::optional<KeypadBytes> keypadModeBytes(std::string_view text, bool on) {
  KeypadBytes taken;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::optional<std::size_t> end = paddingEnd(text, at)) {
      at = *end;
      continue;
    }
    bool known = false;
    for (std::size_t mode = 0; mode < std::size(kKeypadModes); ++mode) {
      const std::string_view form = on ? kKeypadModes[mode].on : kKeypadModes[mode].off;
      const unsigned bit = 1U << mode;
      if (text.substr(at, form.size()) != form || (taken.modes & bit) != 0) continue;
      taken.bytes.append(form);
      taken.modes |= bit;
      at += form.size();
      known = true;
      break;
    }
    if (!known) return std::nullopt;
  }
  if (taken.modes == 0) return std::nullopt;
  return taken;
}

// A description without colours (or with fewer than the PC's eight) is a monochrome
// terminal. One of eight says nothing against sixteen: the entries of xterm and GNU
// screen say eight, and both show sixteen.
void takeDescription(Caps& c, const TerminalDescription& description) {
  if (!description.colours || *description.colours < 8) c.monochrome = true;
  // Taken only where every mode it sets at the start is given back at the end.
  const std::optional<KeypadBytes> on = keypadModeBytes(description.keypadOn, true);
  const std::optional<KeypadBytes> off = keypadModeBytes(description.keypadOff, false);
  if (on && off && (on->modes & ~off->modes) == 0) {
    c.keypadTransmit = true;
    c.keypadOn = on->bytes;
    c.keypadOff = off->bytes;
  }
  c.describedKeys = description.keys;
  if (!description.alternateScreen) c.alternateScreen = false;
}

// VTE repeats any glyph on REP: seen on 0.70 (VTE_VERSION 7000), Debian 12's; older
// versions are not taken on trust.
constexpr int kVteRepeatsFrom = 7000;

bool setAndNotEmpty(const char* value) {
  return value != nullptr && *value != '\0';
}

// The terminals whose questions and modes beyond the basic ones are known, each as seen
// in the terminal itself: what it answered and what it did with what it was sent.
enum class Known { Nothing, Xterm, Vte, Kitty, Foot, Tmux };

// Which one draws the screen, by what names it. TERM names kitty and foot, which set it
// to their own entries. Where TERM is xterm's (claimed by many), only a terminal's own
// variable names it, and only one: the variables are handed down to whatever is started
// from the terminal, another terminal too, so two of them name neither. A multiplexer
// stands between the program and whatever its variables name.
Known knownTerminal(const Caps::Environment& e, bool multiplexed) {
  if (isTmux(e)) return e.screenSession != nullptr ? Known::Nothing : Known::Tmux;
  if (multiplexed) return Known::Nothing;
  if (startsWith(e.term, "xterm-kitty")) return Known::Kitty;
  if (startsWith(e.term, "foot")) return Known::Foot;
  if (!startsWith(e.term, "xterm")) return Known::Nothing;
  const bool xterm = setAndNotEmpty(e.xtermVersion);
  const bool vte = setAndNotEmpty(e.vteVersion);
  const bool kitty = setAndNotEmpty(e.kittyWindow);
  if (xterm + vte + kitty != 1) return Known::Nothing;
  if (xterm) return Known::Xterm;
  return vte ? Known::Vte : Known::Kitty;
}

// What each known terminal takes of the questions and modes beyond the basic ones; the
// rest are given none. Seen: xterm 379 answers the style question and the key modifier
// question and takes a cursor colour and gives its own back; VTE 0.70 the same without
// the key modifiers; kitty 0.26 the same with its keyboard protocol instead; tmux 3.3
// takes the colour and passes the modes on; foot, by its documentation, as kitty. st
// takes a cursor colour but cannot give its own back (OSC 112 is unknown to it), nor can
// rxvt-unicode, so neither is given one.
void takeWhatIsKnown(Caps& c, Known known, const Caps::Environment& e) {
  struct Taken {
    bool cursorColour;
    bool asksCursorStyle;
    bool keyboardProtocol;
    bool modifyOtherKeys;
    bool repeatsGlyphs;
  };
  Taken taken{};
  switch (known) {
    case Known::Nothing:
      break;
    case Known::Xterm:
      taken = {true, true, false, true, true};
      break;
    case Known::Vte:
      taken = {true, true, false, false, std::atoi(e.vteVersion) >= kVteRepeatsFrom};
      break;
    case Known::Kitty:
    case Known::Foot:
      taken = {true, true, true, false, false};
      break;
    case Known::Tmux:
      taken = {true, true, false, true, false};
      break;
  }
  c.cursorColour = taken.cursorColour;
  // The style is asked only where DECSCUSR sets it.
  c.asksCursorStyle = taken.asksCursorStyle && c.cursorStyle == Caps::CursorStyle::Decscusr;
  c.keyboardProtocol = taken.keyboardProtocol;
  c.modifyOtherKeys = taken.modifyOtherKeys;
  c.repeatsGlyphs = taken.repeatsGlyphs;
}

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
  } else if (const TermRow* row = rowFor(e.term)) {
    row->apply(capabilities);
  }
  // Inside GNU screen the outer terminal still draws the text, and its TERM_PROGRAM is
  // still there; tmux puts its own in its place.
  if (equalsIgnoringCase(e.termProgram, "iTerm.app")) capabilities.blinks = false;
  // Its variables stay set in tmux and GNU screen started from a terminal; tmux and GNU
  // screen nested, in an order nothing tells, are taken as GNU screen, which would show
  // the style question as text.
  const bool linuxOrHardware = startsWith(e.term, "linux") || matches(e.term, "vt#");
  const bool multiplexed =
      e.tmuxSession != nullptr || e.screenSession != nullptr || (isTmux(e) && !linuxOrHardware);
  takeWhatIsKnown(capabilities, linuxOrHardware ? Known::Nothing : knownTerminal(e, multiplexed),
                  e);
  // Set and not empty, whatever its value, as the convention has it.
  if (setAndNotEmpty(e.noColor)) capabilities.monochrome = true;
  // In monochrome the terminal's own colours stand, its cursor's too.
  if (capabilities.monochrome) capabilities.cursorColour = false;
  // The Linux console's cursor shows in the cell's own colours.
  capabilities.drawnCursor = !capabilities.cursorColour && !capabilities.monochrome &&
                             capabilities.cursorStyle != Style::LinuxConsole;
  return capabilities;
}

}  // namespace veskamorlin
