#pragma once

namespace veskamorlin {

// What the terminal can do, decided once from the environment (TERM, COLORTERM,
// TERM_PROGRAM and the like).
struct TerminalCapabilities {
  enum class CursorStyle { Decscusr, LinuxConsole, None };
  bool truecolor = false;      // 24-bit SGR colours, for the exact VGA palette
  bool blinks = true;          // shows SGR 5 as blinking text
  bool backColorErase = true;  // erases with the current background
  bool brightViaBold = false;  // no usable SGR 90-97: bright foregrounds as bold
  // Inserts and deletes characters in a row (ICH, DCH): every terminal family known here
  // does, so only a caller that knows better turns it off.
  bool insertDelete = true;
  // Has a second screen of its own (xterm's mode 1049) to draw on, which keeps nothing of
  // the run in the terminal's history and gives the user's screen back at the end.
  bool alternateScreen = true;
  CursorStyle cursorStyle = CursorStyle::Decscusr;

  // Any argument may be null (the variable is not set).
  //   TERM=linux*           the Linux console: cursor size by CSI ? n c, bright as bold
  //                         (it takes 90-97 as bold plus colour, and that bold would stay
  //                         on through a later 30-37); no alternate screen
  //   TERM=vt*              a hardware terminal's description: no alternate screen
  //   TERM=tmux*            DECSCUSR is passed on; tmux erases in the current
  //                         background itself, whatever its outer terminal does
  //   TERM=screen*          no back-colour erase; no cursor shapes (GNU screen drops
  //                         them), no alternate screen (off in GNU screen unless its
  //                         altscreen option is on), unless TERM_PROGRAM=tmux says it is
  //                         tmux after all
  //   TERM_PROGRAM=tmux     tmux, whatever TERM says
  //   TERM=xterm-kitty      no SGR 5 blinking, no back-colour erase
  //   TERM=alacritty*       no SGR 5 blinking
  //   TERM_PROGRAM=iTerm.app  no SGR 5 blinking (off in its default profile)
  //   TERM=dumb or unset    no cursor shapes, no alternate screen
  //   COLORTERM=truecolor or 24bit  the exact VGA colours
  static TerminalCapabilities fromEnvironment(const char* term, const char* colorTerm,
                                              const char* termProgram);
};

}  // namespace veskamorlin
