#pragma once

#include <string>
#include <string_view>

namespace veskamorlin {

// A descriptor the program writes plain text to (the race card's ranking, --help,
// --version on standard output): every write checked, the first failure kept, and
// nothing written after it. A write cut short is carried on from where it stopped, so a
// full disk shows as its own error.
class OutputFile {
 public:
  explicit OutputFile(int fd) : fd_(fd) {}

  // Whether the descriptor is open, as the program found it: asked before anything else
  // opens a file, which would take the number of a closed one.
  static bool isOpen(int fd);

  // Every byte of `bytes`; false once a write has failed.
  bool write(std::string_view bytes);
  // The descriptor closed, which is where a file system that writes late says it failed;
  // false where it did or a write had.
  bool close();

  // The errno of the first failure; 0 while there is none. EPIPE: the reader went away.
  int error() const { return error_; }
  std::string reason() const;

 private:
  int fd_;
  int error_ = 0;
};

}  // namespace veskamorlin
