#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/KeypadModes.h"
#include "protocol/TerminalDescription.h"

namespace veskamorlin {

// What the terminal can do, decided once from the environment and the terminal's own
// description: first what the description says (its colours, its keypad transmit mode,
// its keys), then the rows of the table in TerminalCapabilities.cpp, each a TERM (or
// TERM_PROGRAM) and what it changes of the defaults below, which are xterm's. A row also
// mends what a description is known to get wrong for this program. The questions and
// modes beyond the basic ones (the cursor colour, the cursor-style question, the keyboard
// protocols, REP) then go only to a terminal that something names as one known to take
// them; a terminal nothing names gets none.
struct TerminalCapabilities {
  enum class CursorStyle { Decscusr, LinuxConsole, None };
  bool truecolor = false;      // 24-bit SGR colours, for the exact VGA palette
  bool blinks = true;          // shows SGR 5 as blinking text
  bool backColorErase = true;  // erases with the current background
  bool brightViaBold = false;  // no usable SGR 90-97: bright foregrounds as bold
  // No colour at all (NO_COLOR, a monochrome terminal): bold, reverse and blink only.
  bool monochrome = false;
  // Inserts and deletes characters in a row (ICH, DCH): every terminal family known here
  // does, so only a caller that knows better turns it off.
  bool insertDelete = true;
  // Has a second screen of its own (xterm's mode 1049) to draw on, which keeps nothing of
  // the run in the terminal's history and gives the user's screen back at the end.
  bool alternateScreen = true;
  CursorStyle cursorStyle = CursorStyle::Decscusr;
  // May be asked for its cursor style (DECRQSS) at the start: not where something on
  // the way would show the question as text.
  bool asksCursorStyle = true;
  // Takes a cursor colour (OSC 12) and gives its own back (OSC 112).
  bool cursorColour = true;
  // The entry's cursor drawn into its cell (underlined, or in reverse video in insert
  // mode), with the terminal's own hidden: where the terminal's cursor takes its theme's
  // colour and cannot be given the PC's, a light theme's black cursor would not show on
  // the PC's black.
  bool drawnCursor = false;
  // Keypad transmit mode, as full-screen programs take it (st sends its editing keys as
  // the decoder knows them only in that mode): taken for the run with keypadOn, given back
  // with keypadOff; the description's bytes where they are the keypad modes alone (cursor
  // keys and keypad application mode), else the DEC modes.
  bool keypadTransmit = false;
  std::string keypadOn = allKeypadModes(true);
  std::string keypadOff = allKeypadModes(false);
  // The keys as the terminal's description has them, for the key decoder.
  std::vector<DescribedKey> describedKeys{};
  // May be asked to send the Esc key apart from Alt with a key, and asked whether it
  // does: by the keyboard protocol's "disambiguate" flag (kitty, foot) ...
  bool keyboardProtocol = false;
  // ... or by xterm's key modifiers at level 2 (modifyOtherKeys).
  bool modifyOtherKeys = true;
  // Repeats the last glyph it drew, whatever it is, n times more on CSI n b (REP): only
  // where the terminal is known to, since tmux repeats ASCII alone and others nothing.
  bool repeatsGlyphs = false;

  // The variables it is decided from; null for one that is not set.
  struct Environment {
    const char* term = nullptr;
    const char* colorTerm = nullptr;
    const char* termProgram = nullptr;
    // GNU screen's session name (STY), set inside GNU screen and everything it starts.
    const char* screenSession = nullptr;
    // NO_COLOR: the user's wish for no colour, whatever the terminal can do.
    const char* noColor = nullptr;
    // TMUX, set inside tmux and everything it starts.
    const char* tmuxSession = nullptr;
    // What xterm (XTERM_VERSION) and the terminals built on VTE (VTE_VERSION) set for
    // the programs they start.
    const char* xtermVersion = nullptr;
    const char* vteVersion = nullptr;
    // kitty's KITTY_WINDOW_ID, set for the programs it starts.
    const char* kittyWindow = nullptr;
  };
  static TerminalCapabilities fromEnvironment(
      const Environment& environment,
      const std::optional<TerminalDescription>& description = std::nullopt);
};

}  // namespace veskamorlin
