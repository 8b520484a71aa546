#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rules/CardSource.h"

namespace veskamorlin {

// A race card's file read in pieces ("-": standard input). A regular file is read again
// where it lies; anything else (a pipe, a terminal) is kept as it comes in a file of its
// own that no other program sees, and read again from there.
class CardFile final : public card::CardSource {
 public:
  // The card opened, or why it cannot be ("No such file or directory", "Is a directory").
  struct Opened {
    std::unique_ptr<CardFile> file;
    std::string error;
  };
  static Opened open(const std::string& path);
  ~CardFile() override;
  CardFile(const CardFile&) = delete;
  CardFile& operator=(const CardFile&) = delete;

  std::size_t readAt(std::uint64_t offset, char* into, std::size_t size) override;
  std::optional<std::uint64_t> size() const override { return size_; }

 private:
  CardFile(int fd, bool owned, int copyFd, std::optional<std::uint64_t> size);
  // Takes in what the input has up to `offset` and a piece more; false at its end.
  bool copyOn(std::uint64_t offset);

  int fd_;
  bool owned_;
  int copyFd_;  // the copy of an input that cannot be read again; -1 for a regular file
  std::uint64_t copied_ = 0;
  bool inputEnded_ = false;
  std::optional<std::uint64_t> size_;
  std::vector<char> piece_;
};

}  // namespace veskamorlin
