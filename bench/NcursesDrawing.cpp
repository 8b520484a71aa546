#include "NcursesDrawing.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <system_error>

#include "cp437/Cp437.h"
#include "protocol/PcColours.h"

// After the project's headers: curses defines macros (move, clear, erase) that would
// clash with them.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace veskamorlin::bench {
namespace {

// Bytes that UTF-8 never has, so no drawing can contain them.
constexpr char kMarker[] = "\xff\xfe\xfd\xfc";
constexpr std::size_t kMarkerLength = sizeof kMarker - 1;

std::system_error systemError(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

short pairFor(std::uint8_t attribute) {
  return static_cast<short>(1 + (attribute & 0x0F) * 8 + ((attribute >> 4) & 0x07));
}

}  // namespace

bool NcursesDrawing::available(const std::string& term) {
  int error = 0;
  const int devNull = ::open("/dev/null", O_WRONLY);
  const bool found = ::setupterm(term.c_str(), devNull, &error) == OK;
  if (found) ::del_curterm(cur_term);
  if (devNull >= 0) ::close(devNull);
  return found;
}

NcursesDrawing::NcursesDrawing(const std::string& term) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(Screen::kRows);
  size.ws_col = static_cast<unsigned short>(Screen::kColumns);
  if (::openpty(&masterFd_, &slaveFd_, nullptr, nullptr, &size) != 0) throw systemError("openpty");
  // Raw as the program's own terminal is, so that the pty passes every byte as written.
  termios raw{};
  ::tcgetattr(slaveFd_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slaveFd_, TCSANOW, &raw);
  ::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
  out_ = ::fdopen(::dup(slaveFd_), "w");
  in_ = ::fdopen(::dup(slaveFd_), "r");
  if (!out_ || !in_) throw systemError("fdopen");
  // The window's size comes from the pty, not from the environment.
  ::unsetenv("LINES");
  ::unsetenv("COLUMNS");
  screen_ = ::newterm(term.c_str(), out_, in_);
  if (!screen_) throw std::runtime_error("newterm failed for " + term);
  ::set_term(screen_);
  ::raw();
  ::noecho();
  ::nonl();
  ::typeahead(-1);
  ::idlok(stdscr, TRUE);
  ::start_color();
  for (int foreground = 0; foreground < 16; ++foreground) {
    for (int background = 0; background < 8; ++background) {
      // curses numbers its colours as ANSI does; the bright ones are 8-15 there too.
      const int cursesForeground = swapRedAndBlue(foreground);
      ::init_pair(pairFor(static_cast<std::uint8_t>(foreground | background << 4)),
                  static_cast<short>(cursesForeground),
                  static_cast<short>(swapRedAndBlue(background)));
    }
  }
}

NcursesDrawing::~NcursesDrawing() {
  if (!finished_ && screen_) ::endwin();
  if (screen_) ::delscreen(screen_);
  if (out_) std::fclose(out_);
  if (in_) std::fclose(in_);
  if (slaveFd_ >= 0) ::close(slaveFd_);
  if (masterFd_ >= 0) ::close(masterFd_);
}

std::string NcursesDrawing::collect() {
  std::fflush(out_);
  if (::write(slaveFd_, kMarker, kMarkerLength) != static_cast<ssize_t>(kMarkerLength)) {
    throw systemError("write to the pty");
  }
  std::string bytes;
  for (;;) {
    pollfd readable{masterFd_, POLLIN, 0};
    if (::poll(&readable, 1, 5000) <= 0) throw std::runtime_error("the pty went quiet");
    char buffer[65536];
    const ssize_t got = ::read(masterFd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) throw systemError("read from the pty");
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() >= kMarkerLength &&
        bytes.compare(bytes.size() - kMarkerLength, kMarkerLength, kMarker) == 0) {
      bytes.resize(bytes.size() - kMarkerLength);
      return bytes;
    }
  }
}

std::string NcursesDrawing::takeStart() {
  return collect();
}

std::string NcursesDrawing::draw(const Screen& screen, CursorShape cursor) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const ScreenCell& cell = screen.cell(row, column);
      const wchar_t glyph[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.code)), L'\0'};
      cchar_t shown;
      ::setcchar(&shown, glyph, (cell.attribute & 0x80) ? A_BLINK : A_NORMAL,
                 pairFor(cell.attribute & 0x7F), nullptr);
      // The bottom right cell is stored although the cursor cannot go on past it.
      mvwadd_wch(stdscr, row - 1, column - 1, &shown);
    }
  }
  // The cursor where the program shows it (column 81 on column 80).
  int row = screen.row();
  int column = screen.column();
  if (column > Screen::kColumns) {
    const bool entry = cursor == CursorShape::Underline || cursor == CursorShape::HalfBlock;
    if (entry || row == Screen::kRows) {
      column = Screen::kColumns;
    } else {
      ++row;
      column = 1;
    }
  }
  ::curs_set(cursor == CursorShape::Hidden ? 0 : 1);
  ::wmove(stdscr, row - 1, column - 1);
  wnoutrefresh(stdscr);
  ::doupdate();
  return collect();
}

std::string NcursesDrawing::finish() {
  ::endwin();
  finished_ = true;
  return collect();
}

}  // namespace veskamorlin::bench
