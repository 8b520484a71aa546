#pragma once

#include <bit>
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

// Where in memory the first and the last byte that differ stand within a word read by
// eightBytesAt, from the two words' exclusive or (not zero): the lowest byte in memory is
// the word's lowest on a little-endian machine, its highest on a big-endian one.
inline std::size_t firstByteIn(std::uint64_t difference) {
  if constexpr (std::endian::native == std::endian::big) {
    return static_cast<std::size_t>(std::countl_zero(difference)) / 8;
  }
  return static_cast<std::size_t>(std::countr_zero(difference)) / 8;
}
inline std::size_t lastByteIn(std::uint64_t difference) {
  if constexpr (std::endian::native == std::endian::big) {
    return 7 - static_cast<std::size_t>(std::countr_zero(difference)) / 8;
  }
  return 7 - static_cast<std::size_t>(std::countl_zero(difference)) / 8;
}

// The first byte at which the two differ; `size` where none does. Sixteen bytes a step
// over the long equal stretch, then the word and the byte that differ found at once.
inline std::size_t firstDifference(const void* first, const void* second, std::size_t size) {
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  std::size_t low = 0;
  while (low + 2 * kWord <= size &&
         ((eightBytesAt(a + low) ^ eightBytesAt(b + low)) |
          (eightBytesAt(a + low + kWord) ^ eightBytesAt(b + low + kWord))) == 0) {
    low += 2 * kWord;
  }
  for (; low + kWord <= size; low += kWord) {
    const std::uint64_t difference = eightBytesAt(a + low) ^ eightBytesAt(b + low);
    if (difference != 0) return low + firstByteIn(difference);
  }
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
  while (high >= low + 2 * kWord &&
         ((eightBytesAt(a + high - kWord) ^ eightBytesAt(b + high - kWord)) |
          (eightBytesAt(a + high - 2 * kWord) ^ eightBytesAt(b + high - 2 * kWord))) == 0) {
    high -= 2 * kWord;
  }
  for (; high >= low + kWord; high -= kWord) {
    const std::uint64_t difference =
        eightBytesAt(a + high - kWord) ^ eightBytesAt(b + high - kWord);
    if (difference != 0) return high - kWord + lastByteIn(difference) + 1;
  }
  while (high > low && a[high - 1] == b[high - 1]) --high;
  return high;
}

}  // namespace veskamorlin
