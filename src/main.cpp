#include <unistd.h>

#include <string>

#include "console/StreamPrinter.h"

// Until the dialogue is in, the program only announces itself on standard output.
int main() {
  veskamorlin::StreamPrinter out;
  out.printText("VESKAMORLIN Handicapping System Software (Version 6.6)");
  out.newLine();
  const std::string bytes = out.takeOutput();
  return write(STDOUT_FILENO, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())
             ? 0
             : 1;
}
