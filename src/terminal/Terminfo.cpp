#include "terminal/Terminfo.h"

#include <cstdint>
#include <utility>

#ifdef VESKAMORLIN_TERMINFO
#include <term.h>
#endif

namespace veskamorlin {

#ifdef VESKAMORLIN_TERMINFO

namespace {

// A string capability's value; empty where the entry has none. The library wants a
// writable name and marks a name that is no string capability with (char*)-1.
std::string stringCapability(const std::string& name) {
  std::string writable = name;
  const char* value = tigetstr(writable.data());
  // The mark compared as a number: no pointer is made from it.
  const auto address = reinterpret_cast<std::intptr_t>(value);
  if (value == nullptr || address == -1) return {};
  return value;
}

}  // namespace

std::optional<TerminalDescription> readTerminalDescription(
    const char* term, const std::vector<std::string>& keyNames) {
  if (term == nullptr || *term == '\0') return std::nullopt;
  // No descriptor: the library would only ask it for the window's size. With a place for
  // the error it reports a missing entry there instead of on the screen.
  int error = 0;
  if (setupterm(term, -1, &error) != 0) return std::nullopt;  // 0: curses.h's OK
  TerminalDescription description;
  std::string colours = "colors";
  if (const int count = tigetnum(colours.data()); count >= 0) description.colours = count;
  description.keypadOn = stringCapability("smkx");
  description.keypadOff = stringCapability("rmkx");
  description.alternateScreen =
      stringCapability("smcup").find("\x1b[?1049h") != std::string::npos;  // alternate screen
  for (const std::string& name : keyNames) {
    std::string bytes = stringCapability(name);
    if (!bytes.empty()) description.keys.push_back({name, std::move(bytes)});
  }
  del_curterm(cur_term);
  return description;
}

#else

std::optional<TerminalDescription> readTerminalDescription(const char*,
                                                           const std::vector<std::string>&) {
  return std::nullopt;
}

#endif

}  // namespace veskamorlin
