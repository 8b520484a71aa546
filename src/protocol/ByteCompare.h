#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace veskamorlin {

// Rows of cells compared as bytes, eight at a time: two rows mostly agree over most of
// their length, and a key changes a cell or two.

inline std::uint64_t eightBytesAt(const unsigned char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The first byte at which the two differ; `size` where none does.
inline std::size_t firstDifference(const void* first, const void* second, std::size_t size) {
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  std::size_t low = 0;
  while (low + kWord <= size && eightBytesAt(a + low) == eightBytesAt(b + low)) low += kWord;
  while (low < size && a[low] == b[low]) ++low;
  return low;
}

// One past the last byte at which the two differ, looking no lower than `low`; `low`
// where none does.
inline std::size_t endOfDifference(const void* first, const void* second, std::size_t low,
                                   std::size_t size) {
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  std::size_t high = size;
  while (high >= low + kWord && eightBytesAt(a + high - kWord) == eightBytesAt(b + high - kWord)) {
    high -= kWord;
  }
  while (high > low && a[high - 1] == b[high - 1]) --high;
  return high;
}

}  // namespace veskamorlin
