#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veskamorlin::card {

// Where a card's bytes come from: read once from the start to the end while it is rated,
// and again at the rows the ranking shows, so that a card of millions of rows is never
// held whole.
class CardSource {
 public:
  virtual ~CardSource() = default;
  // Up to `size` bytes from `offset` on into `into`: how many, 0 at the end. A failure to
  // read is thrown as a CardReadError.
  virtual std::size_t readAt(std::uint64_t offset, char* into, std::size_t size) = 0;
  // How many bytes the card has where that is known before it is read (a regular file);
  // for the room the rated horses will take.
  virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
};

// The card could not be read on (an I/O error, a file cut short while it was read).
class CardReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A card already in memory (the page's, the tests'). The text must outlive it.
class TextSource final : public CardSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::size_t readAt(std::uint64_t offset, char* into, std::size_t size) override {
    if (offset >= text_.size()) return 0;
    const auto from = static_cast<std::size_t>(offset);
    const std::size_t length = std::min(size, text_.size() - from);
    std::memcpy(into, text_.data() + from, length);
    return length;
  }
  std::optional<std::uint64_t> size() const override { return text_.size(); }

 private:
  std::string_view text_;
};

}  // namespace veskamorlin::card
