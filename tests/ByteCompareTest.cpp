#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "protocol/ByteCompare.h"

namespace veskamorlin {
namespace {

// Every length around the eight-byte steps, with the bytes differing nowhere, at one
// place or at two: the word loops and the byte loops that finish them must meet exactly.
TEST(ByteCompareTest, FindsTheFirstAndTheLastDifferenceAtEveryPlace) {
  for (std::size_t size = 0; size <= 40; ++size) {
    const std::vector<unsigned char> same(size, 'a');
    for (std::size_t low = 0; low <= size; ++low) {
      for (std::size_t high = low; high <= size; ++high) {
        // Bytes low and high - 1 differ (none where low == size, one where high == low + 1).
        std::vector<unsigned char> other = same;
        if (low < size) other[low] = 'b';
        if (high > low + 1) other[high - 1] = 'c';
        const std::size_t first = low < size ? low : size;
        const std::size_t end = low < size ? std::max(high, low + 1) : size;
        EXPECT_EQ(firstDifference(same.data(), other.data(), size), first)
            << "size " << size << " low " << low << " high " << high;
        EXPECT_EQ(endOfDifference(same.data(), other.data(), first, size),
                  first == size ? size : end)
            << "size " << size << " low " << low << " high " << high;
      }
    }
  }
}

TEST(ByteCompareTest, TheEndLooksNoLowerThanItIsTold) {
  const std::vector<unsigned char> a(24, 'a');
  std::vector<unsigned char> b = a;
  b[3] = 'b';
  // Past the only difference the two agree: the end is where the look began.
  EXPECT_EQ(endOfDifference(a.data(), b.data(), 10, a.size()), 10u);
  EXPECT_EQ(endOfDifference(a.data(), b.data(), 0, a.size()), 4u);
}

// The differing byte is found from the words' exclusive or: a byte that differs only in
// its top bit, or only in its bottom one, is that byte whichever end of a word holds it.
TEST(ByteCompareTest, ABytesTopOrBottomBitAloneMakesTheDifference) {
  constexpr std::size_t kSize = 40;
  const std::vector<unsigned char> same(kSize, 0x41);
  for (const int bit : {0x80, 0x01}) {
    for (std::size_t at = 0; at < kSize; ++at) {
      std::vector<unsigned char> other = same;
      other[at] = static_cast<unsigned char>(other[at] ^ bit);
      EXPECT_EQ(firstDifference(same.data(), other.data(), kSize), at)
          << "bit " << bit << " at " << at;
      EXPECT_EQ(endOfDifference(same.data(), other.data(), 0, kSize), at + 1)
          << "bit " << bit << " at " << at;
    }
  }
}

}  // namespace
}  // namespace veskamorlin
