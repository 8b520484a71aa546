#include "numbers/NumberScan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "numbers/Arithmetic.h"

namespace veskamorlin {
namespace {

// The casts below must round at the precision of their target type; x87 evaluation of
// double or float expressions would keep excess precision.
static_assert(FLT_EVAL_METHOD == 0, "double and float must be evaluated in their own precision");

constexpr int kSignificantDigits = 18;
constexpr int kLargestExponent = 32767;
constexpr int kSmallestPower = -346;
constexpr int kLargestPower = 314;
// From this magnitude on a double rounds to a single beyond the largest single.
constexpr double kSingleOverflow = 0x1p128 - 0x1p103;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

std::size_t skipBlanks(std::string_view line, std::size_t at) {
  while (at < line.size() && isBlank(line[at])) ++at;
  return at;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Unsigned integer of fixed width, wide enough for the exact decimal conversion: the
// largest values are the divisor 5^346 < 2^804, the running remainder of the division,
// which stays below twice the divisor, and the 18-digit integer times 5^314 < 2^790.
class WideInteger {
 public:
  explicit WideInteger(std::uint64_t value) {
    limbs_[0] = static_cast<std::uint32_t>(value);
    limbs_[1] = static_cast<std::uint32_t>(value >> 32);
    used_ = limbs_[1] != 0 ? 2 : (limbs_[0] != 0 ? 1 : 0);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < used_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_[used_++] = static_cast<std::uint32_t>(carry);
  }

  void multiplyByPowerOfFive(int exponent) {
    constexpr std::uint32_t kFiveToThe13 = 1220703125;  // the largest power of five in 32 bits
    for (; exponent >= 13; exponent -= 13) multiply(kFiveToThe13);
    std::uint32_t rest = 1;
    for (; exponent > 0; --exponent) rest *= 5;
    multiply(rest);
  }

  void shiftLeft(int bits) {
    const int limbShift = bits / 32;
    const int bitShift = bits % 32;
    if (used_ == 0) return;
    const int newUsed = used_ + limbShift + 1;
    for (int i = newUsed - 1; i >= 0; --i) {
      const int from = i - limbShift;
      const std::uint32_t high = from >= 0 && from < used_ ? limbs_[from] : 0;
      const std::uint32_t low = from - 1 >= 0 && from - 1 < used_ ? limbs_[from - 1] : 0;
      limbs_[i] = bitShift == 0 ? high : (high << bitShift) | (low >> (32 - bitShift));
    }
    used_ = newUsed;
    trim();
  }

  int bitLength() const {
    if (used_ == 0) return 0;
    return (used_ - 1) * 32 + static_cast<int>(std::bit_width(limbs_[used_ - 1]));
  }

  bool bit(int index) const {
    const int limb = index / 32;
    return limb < used_ && ((limbs_[limb] >> (index % 32)) & 1u) != 0;
  }

  bool anyBitBelow(int index) const {
    const int fullLimbs = index / 32;
    for (int i = 0; i < fullLimbs && i < used_; ++i) {
      if (limbs_[i] != 0) return true;
    }
    if (fullLimbs < used_ && index % 32 != 0) {
      return (limbs_[fullLimbs] & ((1u << (index % 32)) - 1)) != 0;
    }
    return false;
  }

  // The 64 bits from bit `low` upwards.
  std::uint64_t bitsFrom(int low) const {
    std::uint64_t result = 0;
    for (int i = 63; i >= 0; --i) result = (result << 1) | (bit(low + i) ? 1u : 0u);
    return result;
  }

  int compare(const WideInteger& other) const {
    if (used_ != other.used_) return used_ < other.used_ ? -1 : 1;
    for (int i = used_ - 1; i >= 0; --i) {
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

  // Precondition: other <= *this.
  void subtract(const WideInteger& other) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < used_; ++i) {
      const std::uint64_t take = std::uint64_t{i < other.used_ ? other.limbs_[i] : 0u} + borrow;
      borrow = take > limbs_[i] ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(std::uint64_t{limbs_[i]} + (borrow << 32) - take);
    }
    trim();
  }

 private:
  void trim() {
    while (used_ > 0 && limbs_[used_ - 1] == 0) --used_;
  }

  // 26 limbs hold 2^806; a shift writes one limb above its result before it trims.
  static constexpr int kLimbs = 28;
  std::array<std::uint32_t, kLimbs> limbs_{};
  int used_ = 0;
};

// significand * 2^exponent, where the significand is the top of an exact quotient or
// product, `roundBit` the bit below it and `sticky` whether anything below that is set.
Extended roundToNearestEven(std::uint64_t significand, int exponent, bool roundBit, bool sticky) {
  if (roundBit && (sticky || (significand & 1u) != 0)) {
    ++significand;
    if (significand == 0) {  // carried out of 64 bits
      significand = std::uint64_t{1} << 63;
      ++exponent;
    }
  }
  return fromSignificand(significand, exponent);
}

// digits / 10^places rounded once as decimalToExtended does, where 5^places fits in 56
// bits: then the whole quotient, with a bit to round by, comes from one 128-bit
// division. None where the divisor is larger (the wide division below does those).
// GCC and clang have the 128-bit integer on every 64-bit target; ISO C++ does not.
__extension__ using Unsigned128 = unsigned __int128;

std::optional<Extended> smallQuotient(std::uint64_t digits, int places) {
  constexpr int kLargestPlaces = 24;  // 5^24 < 2^56
  if (places > kLargestPlaces) return std::nullopt;
  std::uint64_t five = 1;
  for (int i = 0; i < places; ++i) five *= 5;
  const auto digitBits = static_cast<int>(std::bit_width(digits));
  const auto fiveBits = static_cast<int>(std::bit_width(five));
  // Enough to leave at least 65 quotient bits: 64 and the rounding bit.
  const int shift = 65 + fiveBits - digitBits;
  const Unsigned128 numerator = static_cast<Unsigned128>(digits) << shift;
  const Unsigned128 quotient = numerator / five;
  const bool remainder = numerator % five != 0;
  const auto high = static_cast<std::uint64_t>(quotient >> 64);
  const int length = high != 0
                         ? 64 + static_cast<int>(std::bit_width(high))
                         : static_cast<int>(std::bit_width(static_cast<std::uint64_t>(quotient)));
  const int dropped = length - 64;
  const auto significand = static_cast<std::uint64_t>(quotient >> dropped);
  const bool roundBit = ((quotient >> (dropped - 1)) & 1) != 0;
  const Unsigned128 below = (static_cast<Unsigned128>(1) << (dropped - 1)) - 1;
  const bool sticky = remainder || (quotient & below) != 0;
  return roundToNearestEven(significand, dropped - shift - places, roundBit, sticky);
}

// digits * 10^power rounded once to a 64-bit significand, to nearest with ties to even.
// The exact value is formed as a wide integer product or quotient so that every power
// of ten, not only those up to 10^27 that 64 bits hold exactly, gives the
// correctly rounded intermediate value. Precondition: digits > 0.
Extended decimalToExtended(std::uint64_t digits, int power) {
  // 10^power = 5^power * 2^power; the power of two is applied when the result is built.
  if (power >= 0) {
    WideInteger product(digits);
    product.multiplyByPowerOfFive(power);
    const int length = product.bitLength();
    if (length <= 64) return fromSignificand(product.bitsFrom(0), power);
    const int dropped = length - 64;
    return roundToNearestEven(product.bitsFrom(dropped), dropped + power, product.bit(dropped - 1),
                              product.anyBitBelow(dropped - 1));
  }
  if (const std::optional<Extended> quick = smallQuotient(digits, -power)) return *quick;
  WideInteger divisor(1);
  divisor.multiplyByPowerOfFive(-power);
  WideInteger remainder(digits);
  int exponent = power;
  // Align so that divisor <= remainder < 2 * divisor: the first quotient bit is then 1.
  const int gap = divisor.bitLength() - remainder.bitLength();
  if (gap > 0) {
    remainder.shiftLeft(gap);
    exponent -= gap;
  } else if (gap < 0) {
    divisor.shiftLeft(-gap);
    exponent += -gap;
  }
  if (remainder.compare(divisor) < 0) {
    remainder.shiftLeft(1);
    --exponent;
  }
  std::uint64_t quotient = 0;
  for (int i = 0; i < 64; ++i) {
    quotient <<= 1;
    if (remainder.compare(divisor) >= 0) {
      remainder.subtract(divisor);
      quotient |= 1u;
    }
    remainder.shiftLeft(1);
  }
  // Now remainder is twice what is left over: compare it with the divisor for the half.
  const int half = remainder.compare(divisor);
  return roundToNearestEven(quotient, exponent - 63, half >= 0, half > 0);
}

// The decimal chain: extended, then double, then single. Precondition: magnitude >= 0.
NumberScan roundDecimal(Extended magnitude, bool negative) {
  if (magnitude > static_cast<Extended>(std::numeric_limits<double>::max())) {
    return {ScanStatus::Overflow, 0.0f};
  }
  const double asDouble = static_cast<double>(magnitude);
  if (asDouble >= kSingleOverflow) return {ScanStatus::Overflow, 0.0f};
  const float asSingle = static_cast<float>(asDouble);
  // A value that underflowed to zero is zero, not minus zero.
  return {ScanStatus::Accepted, negative && asSingle != 0.0f ? -asSingle : asSingle};
}

// The status once the suffix rules are applied to an accepted number.
ScanStatus checkSuffix(char suffix, bool wholeNumber, std::int64_t wholeValue) {
  if (suffix == '%') {
    return wholeNumber && wholeValue >= -32768 && wholeValue <= 32767 ? ScanStatus::Accepted
                                                                      : ScanStatus::TypeMismatch;
  }
  if (suffix == '&') {
    return wholeNumber && wholeValue >= std::numeric_limits<std::int32_t>::min() &&
                   wholeValue <= std::numeric_limits<std::int32_t>::max()
               ? ScanStatus::Accepted
               : ScanStatus::TypeMismatch;
  }
  return ScanStatus::Accepted;
}

bool isSuffix(char c) {
  return c == '!' || c == '#' || c == '%' || c == '&';
}

NumberScan finish(NumberScan scan, std::string_view line, std::size_t at) {
  if (scan.status == ScanStatus::Accepted && skipBlanks(line, at) != line.size()) {
    scan.status = ScanStatus::Refused;
  }
  if (scan.status != ScanStatus::Accepted) scan.value = 0.0f;
  return scan;
}

// The digit's value in the base, or -1 when the character is no digit of it.
int digitValue(char c, int base) {
  int value = -1;
  if (isDigit(c)) {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value < base ? value : -1;
}

// "&" and what follows it: a whole number in base 16 or 8. `at` is just past the "&".
NumberScan scanBasedNumber(std::string_view line, std::size_t at) {
  int base = 8;
  if (at < line.size() && (line[at] == 'H' || line[at] == 'h')) {
    base = 16;
    ++at;
  } else if (at < line.size() && (line[at] == 'O' || line[at] == 'o')) {
    ++at;
  }
  bool negative = false;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) {
    negative = line[at] == '-';
    ++at;
  }
  // Digits beyond 32 bits wrap: only the low 32 bits of the written number count.
  std::uint32_t bits = 0;
  while (at < line.size()) {
    const int digit = digitValue(line[at], base);
    if (digit < 0) break;
    bits = bits * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    ++at;
  }
  if (negative) bits = 0u - bits;
  auto value = static_cast<std::int32_t>(bits);
  const char suffix = at < line.size() && isSuffix(line[at]) ? line[at] : '\0';
  if (suffix != '&' && value >= 0 && value <= 65535) value = static_cast<std::int16_t>(value);
  if (suffix != '\0') ++at;
  return finish({checkSuffix(suffix, true, value), static_cast<float>(value)}, line, at);
}

// A decimal number's digits as scanned: the first significant ones, the power of ten that
// scales them to the written value, and what else was seen.
struct Mantissa {
  std::uint64_t digits = 0;  // the first significant digits, at most 18 of them
  int significantDigits = 0;
  int power = 0;
  bool sawPoint = false;
  bool sawDigit = false;
};

// The digits and the point from `at` on; blanks inside the number are passed over
// wherever they stand. `at` is left on what follows them.
Mantissa scanMantissa(std::string_view line, std::size_t& at) {
  Mantissa m;
  for (;; ++at) {
    at = skipBlanks(line, at);
    if (at == line.size()) break;
    const char c = line[at];
    if (c == '.' && !m.sawPoint) {
      m.sawPoint = true;
    } else if (c == '.' && !m.sawDigit) {
      // Two points in a row without a digit read as 0, as a lone point does; the second
      // one ends the digits.
      at = skipBlanks(line, at + 1);
      break;
    } else if (isDigit(c)) {
      m.sawDigit = true;
      const int digit = c - '0';
      if (m.significantDigits == 0 && digit == 0) {
        if (m.sawPoint) --m.power;
      } else if (m.significantDigits < kSignificantDigits) {
        m.digits = m.digits * 10 + static_cast<std::uint64_t>(digit);
        ++m.significantDigits;
        if (m.sawPoint) --m.power;
      } else {
        ++m.significantDigits;
        if (!m.sawPoint) ++m.power;
      }
    } else {
      break;
    }
  }
  return m;
}

// "E" or "D" and the exponent's sign and digits, if they stand at `at`; nothing otherwise.
// `at` is left on what follows.
std::optional<int> scanExponent(std::string_view line, std::size_t& at) {
  if (at >= line.size() ||
      !(line[at] == 'E' || line[at] == 'e' || line[at] == 'D' || line[at] == 'd')) {
    return std::nullopt;
  }
  at = skipBlanks(line, at + 1);
  bool negative = false;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) {
    negative = line[at] == '-';
    ++at;
  }
  int magnitude = 0;
  for (;; ++at) {
    at = skipBlanks(line, at);
    if (at == line.size() || !isDigit(line[at])) break;
    magnitude = std::min(magnitude * 10 + (line[at] - '0'), kLargestExponent);
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace

TextScan scanText(std::string_view line) {
  std::size_t at = skipBlanks(line, 0);
  std::string_view item;
  if (at < line.size() && line[at] == '"') {
    const std::size_t close = line.find('"', at + 1);
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    item = line.substr(at + 1, end - at - 1);
    at = close == std::string_view::npos ? end : close + 1;
  } else {
    const std::size_t comma = line.find(',', at);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    std::size_t last = end;
    while (last > at && line[last - 1] == ' ') --last;
    item = line.substr(at, last - at);
    at = end;
  }
  if (skipBlanks(line, at) != line.size()) return {ScanStatus::Refused, Text{}};
  return {ScanStatus::Accepted, Text{item}};
}

const char* scanStatusName(ScanStatus status) {
  switch (status) {
    case ScanStatus::Accepted:
      return "Accepted";
    case ScanStatus::Refused:
      return "Refused";
    case ScanStatus::Overflow:
      return "Overflow";
    case ScanStatus::TypeMismatch:
      return "TypeMismatch";
  }
  return "an unknown status";
}

NumberScan scanNumber(std::string_view line) {
  std::size_t at = skipBlanks(line, 0);
  if (at < line.size() && line[at] == '&') return scanBasedNumber(line, at + 1);

  bool negative = false;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) {
    negative = line[at] == '-';
    ++at;
  }
  Mantissa m = scanMantissa(line, at);
  const std::optional<int> exponent = scanExponent(line, at);

  at = skipBlanks(line, at);
  const char suffix = at < line.size() && isSuffix(line[at]) ? line[at] : '\0';
  if (suffix != '\0') ++at;

  NumberScan scan{ScanStatus::Accepted, 0.0f};
  if (m.digits != 0) {
    // Beyond ten digits a whole number lies outside every suffix's range anyway.
    const bool wholeNumber = !m.sawPoint && !exponent && m.significantDigits <= 10;
    const std::int64_t wholeValue =
        negative ? -static_cast<std::int64_t>(m.digits) : static_cast<std::int64_t>(m.digits);
    for (int padded = m.significantDigits; padded < kSignificantDigits; ++padded) {
      m.digits *= 10;
      --m.power;
    }
    const int power = std::clamp(m.power + exponent.value_or(0), kSmallestPower, kLargestPower);
    scan = roundDecimal(decimalToExtended(m.digits, power), negative);
    if (scan.status == ScanStatus::Accepted) {
      scan.status = checkSuffix(suffix, wholeNumber, wholeValue);
    }
  } else {
    scan.status = checkSuffix(suffix, !m.sawPoint && !exponent, 0);
  }
  return finish(scan, line, at);
}

}  // namespace veskamorlin
