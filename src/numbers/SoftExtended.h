#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>

#include "numbers/BitCast.h"

namespace veskamorlin {

// The x87 double-extended format carried in software: a sign, a 15-bit exponent and a
// 64-bit significand with an explicit leading bit. Every operation rounds its exact result
// once, to nearest with ties to even, over the whole x87 range: subnormals below 2^-16382,
// infinity from 2^16384 on. NaNs travel as the x87 passes them on (the operand with the
// larger significand, made quiet; an invalid operation gives the negative default NaN),
// so that results agree with the hardware bit for bit.
// Invariant: the explicit bit is set exactly when the biased exponent is not 0.
class SoftExtended {
 public:
  constexpr SoftExtended() = default;  // +0
  // Exact. Implicit, as float and int operands mix into long double expressions.
  constexpr SoftExtended(float value);
  constexpr SoftExtended(int value);
  // Exact. Explicit, so that a double literal in an expression does not compile silently.
  constexpr explicit SoftExtended(double value);

  // significand * 2^exponent, rounded once where it falls below the normal range.
  static constexpr SoftExtended fromSignificand(std::uint64_t significand, int exponent);
  // The x87 encoding: bit 15 of signAndExponent the sign, bits 0-14 the biased exponent.
  // The explicit bit is made to follow the exponent, as in every value the x87 produces;
  // the encodings it never produces (unnormals, pseudo-denormals) are read that way too.
  static constexpr SoftExtended fromBits(std::uint16_t signAndExponent, std::uint64_t significand);
  constexpr std::uint16_t signAndExponent() const { return signAndExponent_; }
  constexpr std::uint64_t significand() const { return significand_; }

  constexpr bool isNaN() const { return field() == kMaxField && significand_ != kExplicitBit; }

  // Rounded to nearest with ties to even, subnormals included; beyond the largest finite
  // value infinity, as the hardware stores it.
  constexpr explicit operator double() const;
  constexpr explicit operator float() const;

  // The bits and the nearest double, for failure reports: "0x3FFF:8000000000000000 (1)".
  std::string text() const;
  friend std::ostream& operator<<(std::ostream& out, SoftExtended value);

  friend constexpr SoftExtended operator-(SoftExtended x) {
    return fromParts(!x.negative(), x.field(), x.significand_);
  }
  friend constexpr SoftExtended fabs(SoftExtended x) {
    return fromParts(false, x.field(), x.significand_);
  }
  friend constexpr SoftExtended floor(SoftExtended x) { return floorOf(x); }
  friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) { return add(a, b); }
  friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) {
    // Not a + (-b) for a NaN: the NaN passed on keeps its own sign.
    if (a.isNaN() || b.isNaN()) return passNaN(a, b);
    return a + -b;
  }
  friend constexpr SoftExtended operator/(SoftExtended a, SoftExtended b) { return divide(a, b); }
  constexpr SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }

  // IEEE comparisons: a NaN is unordered, even against itself; +0 equals -0.
  friend constexpr bool operator==(SoftExtended a, SoftExtended b) {
    if (a.isNaN() || b.isNaN()) return false;
    return (a.isZero() && b.isZero()) ||
           (a.signAndExponent_ == b.signAndExponent_ && a.significand_ == b.significand_);
  }
  friend constexpr std::partial_ordering operator<=>(SoftExtended a, SoftExtended b) {
    return compare(a, b);
  }

 private:
  static constexpr int kBias = 16383;
  static constexpr int kMaxField = 0x7FFF;
  static constexpr std::uint64_t kExplicitBit = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;

  // With a field beside it, the magnitude (high + low / 2^64) * 2^(field - kBias - 63):
  // an exact result, or one whose lowest bit stands for everything below it.
  struct Wide {
    std::uint64_t high;
    std::uint64_t low;
  };
  // A finite value other than zero as significand * 2^(field - kBias - 63), the
  // significand's leading bit at 63; the field is below 1 for a subnormal.
  struct Normalized {
    std::uint64_t significand;
    int field;
  };

  static constexpr SoftExtended fromParts(bool negative, int field, std::uint64_t significand) {
    SoftExtended x;
    x.signAndExponent_ = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | field);
    x.significand_ = significand;
    return x;
  }
  static constexpr SoftExtended zero(bool negative) { return fromParts(negative, 0, 0); }
  static constexpr SoftExtended infinity(bool negative) {
    return fromParts(negative, kMaxField, kExplicitBit);
  }
  static constexpr SoftExtended defaultNaN() {
    return fromParts(true, kMaxField, kExplicitBit | kQuietBit);
  }

  constexpr bool negative() const { return (signAndExponent_ & 0x8000) != 0; }
  constexpr int field() const { return signAndExponent_ & kMaxField; }
  constexpr bool isZero() const { return significand_ == 0; }
  constexpr bool isInfinity() const { return field() == kMaxField && significand_ == kExplicitBit; }
  constexpr SoftExtended quieted() const {
    return fromParts(negative(), field(), significand_ | kQuietBit);
  }

  // The operand that a two-operand x87 instruction passes on when one is a NaN.
  static constexpr SoftExtended passNaN(SoftExtended a, SoftExtended b);
  // Precondition: finite and not zero.
  constexpr Normalized normalized() const;
  static constexpr Wide shiftRightSticky(Wide value, int bits);
  static constexpr SoftExtended roundAndPack(bool negative, int field, Wide value);
  // roundAndPack's last step. Precondition: high's leading bit at 63, or field 1.
  static constexpr SoftExtended roundAligned(bool negative, int field, Wide value);
  // u / v for the 128-bit u = high * 2^64 + low. Precondition: v has bit 63 set and
  // high < v, so the quotient fits in 64 bits. Two steps of schoolbook division in base
  // 2^32, each estimating its digit from the divisor's top half and correcting it by at
  // most two; no 128-bit type, which 32-bit machines lack.
  struct Quotient {
    std::uint64_t quotient;
    std::uint64_t remainder;
  };
  static constexpr Quotient divideWide(std::uint64_t high, std::uint64_t low, std::uint64_t v);
  static constexpr SoftExtended add(SoftExtended a, SoftExtended b);
  static constexpr SoftExtended divide(SoftExtended a, SoftExtended b);
  static constexpr SoftExtended floorOf(SoftExtended x);
  static constexpr std::partial_ordering compare(SoftExtended a, SoftExtended b);

  // IEEE binary formats of `digits` significand bits (the hidden one included) and
  // `exponentBits` exponent bits, as raw bits.
  template <int digits, int exponentBits>
  static constexpr SoftExtended fromBinary(std::uint64_t bits);
  template <int digits, int exponentBits>
  constexpr std::uint64_t toBinary() const;

  std::uint64_t significand_ = 0;
  std::uint16_t signAndExponent_ = 0;
};

constexpr SoftExtended::SoftExtended(int value) {
  const bool isNegative = value < 0;
  const std::uint64_t magnitude =
      isNegative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  *this = roundAndPack(isNegative, kBias + 63, {magnitude, 0});
}

constexpr SoftExtended SoftExtended::fromSignificand(std::uint64_t significand, int exponent) {
  // Far beyond either end the result is infinity or zero anyway; the clamp keeps the field
  // arithmetic inside an int.
  constexpr int kFar = 40000;
  exponent = exponent < -kFar ? -kFar : (exponent > kFar ? kFar : exponent);
  return roundAndPack(false, exponent + kBias + 63, {significand, 0});
}

constexpr SoftExtended SoftExtended::fromBits(std::uint16_t signAndExponent,
                                              std::uint64_t significand) {
  const int field = signAndExponent & kMaxField;
  return fromParts((signAndExponent & 0x8000) != 0, field,
                   field == 0 ? significand & ~kExplicitBit : significand | kExplicitBit);
}

constexpr SoftExtended SoftExtended::passNaN(SoftExtended a, SoftExtended b) {
  if (!b.isNaN()) return a.quieted();
  if (!a.isNaN()) return b.quieted();
  // A quiet NaN's significand is the larger, so it wins over a signalling one.
  if (a.significand_ != b.significand_) {
    return (a.significand_ > b.significand_ ? a : b).quieted();
  }
  return fromParts(a.negative() && b.negative(), kMaxField, a.significand_ | kQuietBit);
}

constexpr SoftExtended::Normalized SoftExtended::normalized() const {
  if (field() != 0) return {significand_, field()};
  const int shift = std::countl_zero(significand_);
  return {significand_ << shift, 1 - shift};
}

constexpr SoftExtended::Wide SoftExtended::shiftRightSticky(Wide value, int bits) {
  // Whatever is shifted out survives as the lowest bit, enough for the rounding that
  // follows: it lies two or more bits below the rounding position.
  if (bits <= 0) return value;
  if (bits < 64) {
    const bool lost = (value.low << (64 - bits)) != 0;
    return {value.high >> bits,
            (value.low >> bits) | (value.high << (64 - bits)) | (lost ? 1u : 0u)};
  }
  if (bits == 64) return {0, value.high | (value.low != 0 ? 1u : 0u)};
  if (bits < 128) {
    const bool lost = value.low != 0 || (value.high << (128 - bits)) != 0;
    return {0, (value.high >> (bits - 64)) | (lost ? 1u : 0u)};
  }
  return {0, value.high != 0 || value.low != 0 ? 1u : 0u};
}

constexpr SoftExtended SoftExtended::roundAndPack(bool negative, int field, Wide value) {
  if (value.high == 0 && value.low == 0) return zero(negative);
  // Bring the leading one up to bit 63, but not below field 1: there the subnormals start.
  int shift = value.high != 0 ? std::countl_zero(value.high) : 64 + std::countl_zero(value.low);
  if (shift > field - 1) shift = field > 1 ? field - 1 : 0;
  if (shift >= 64) {
    value = {value.low << (shift - 64), 0};
  } else if (shift > 0) {
    value = {(value.high << shift) | (value.low >> (64 - shift)), value.low << shift};
  }
  field -= shift;
  if (field < 1) {
    value = shiftRightSticky(value, 1 - field);
    field = 1;
  }
  return roundAligned(negative, field, value);
}

constexpr SoftExtended SoftExtended::roundAligned(bool negative, int field, Wide value) {
  const bool roundBit = (value.low & kExplicitBit) != 0;
  const bool sticky = (value.low << 1) != 0;
  if (roundBit && (sticky || (value.high & 1) != 0)) {
    if (++value.high == 0) {
      value.high = kExplicitBit;
      ++field;
    }
  }
  if (field >= kMaxField) return infinity(negative);
  if (value.high == 0) return zero(negative);
  // A subnormal that rounded up to the leading bit has become the smallest normal.
  return fromParts(negative, (value.high & kExplicitBit) != 0 ? field : 0, value.high);
}

constexpr SoftExtended SoftExtended::add(SoftExtended a, SoftExtended b) {
  if (a.field() == kMaxField || b.field() == kMaxField) {
    if (a.isNaN() || b.isNaN()) return passNaN(a, b);
    if (a.isInfinity() && b.isInfinity()) {
      return a.negative() == b.negative() ? a : defaultNaN();
    }
    return a.isInfinity() ? a : b;
  }
  if (b.isZero()) return a.isZero() ? zero(a.negative() && b.negative()) : a;
  if (a.isZero()) return b;
  // a the larger magnitude: the encoding orders magnitudes as an unsigned number.
  if (a.field() < b.field() || (a.field() == b.field() && a.significand_ < b.significand_)) {
    const SoftExtended larger = b;
    b = a;
    a = larger;
  }
  // A subnormal's significand lines up with field 1.
  int field = a.field() != 0 ? a.field() : 1;
  const int bField = b.field() != 0 ? b.field() : 1;
  const Wide addend = shiftRightSticky({b.significand_, 0}, field - bField);
  Wide sum;
  if (a.negative() == b.negative()) {
    sum.high = a.significand_ + addend.high;
    sum.low = addend.low;
    if (sum.high < addend.high) {  // carried out of 64 bits
      sum.low = (sum.high << 63) | (sum.low >> 1) | (sum.low & 1);
      sum.high = (sum.high >> 1) | kExplicitBit;
      ++field;
    }
    // A sum is never less than its larger term: it stays aligned.
    return roundAligned(a.negative(), field, sum);
  }
  sum.low = 0 - addend.low;
  sum.high = a.significand_ - addend.high - (addend.low != 0 ? 1 : 0);
  // Exact cancellation gives +0 when rounding to nearest.
  if (sum.high == 0 && sum.low == 0) return zero(false);
  if ((sum.high & kExplicitBit) != 0 || field == 1) return roundAligned(a.negative(), field, sum);
  return roundAndPack(a.negative(), field, sum);
}

constexpr SoftExtended::Quotient SoftExtended::divideWide(std::uint64_t high, std::uint64_t low,
                                                          std::uint64_t v) {
  constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
  const std::uint64_t vHigh = v >> 32;
  const std::uint64_t vLow = v & (kBase - 1);
  const std::uint64_t uHigh = low >> 32;
  const std::uint64_t uLow = low & (kBase - 1);

  std::uint64_t q1 = high / vHigh;
  std::uint64_t rest = high - q1 * vHigh;
  while (q1 >= kBase || q1 * vLow > ((rest << 32) | uHigh)) {
    --q1;
    rest += vHigh;
    if (rest >= kBase) break;
  }
  const std::uint64_t partial = (high << 32) + uHigh - q1 * v;  // below v: modulo 2^64 is exact

  std::uint64_t q0 = partial / vHigh;
  rest = partial - q0 * vHigh;
  while (q0 >= kBase || q0 * vLow > ((rest << 32) | uLow)) {
    --q0;
    rest += vHigh;
    if (rest >= kBase) break;
  }
  return {(q1 << 32) | q0, (partial << 32) + uLow - q0 * v};
}

constexpr SoftExtended SoftExtended::divide(SoftExtended a, SoftExtended b) {
  const bool negative = a.negative() != b.negative();
  if (a.isNaN() || b.isNaN()) return passNaN(a, b);
  if (a.isInfinity()) return b.isInfinity() ? defaultNaN() : infinity(negative);
  if (b.isInfinity()) return zero(negative);
  if (b.isZero()) return a.isZero() ? defaultNaN() : infinity(negative);
  if (a.isZero()) return zero(negative);
  const Normalized dividend = a.normalized();
  const Normalized divisor = b.normalized();
  const std::uint64_t ma = dividend.significand;
  const std::uint64_t mb = divisor.significand;
  int field = dividend.field - divisor.field + kBias;
  // A power of two, the common divisor 2, only moves the exponent.
  if (mb == kExplicitBit) return roundAndPack(negative, field, {ma, 0});
  // The quotient's leading bit at 63 either way: ma * 2^63 / mb when ma >= mb, else
  // ma * 2^64 / mb one exponent lower.
  Quotient q{};
  if (ma >= mb) {
    q = divideWide(ma >> 1, ma << 63, mb);
  } else {
    q = divideWide(ma, 0, mb);
    --field;
  }
  // The remainder against half the divisor says all that rounding needs of the rest.
  const std::uint64_t r = q.remainder;
  const std::uint64_t rest = (r >= mb - r ? kExplicitBit : 0) | (r != 0 && r != mb - r ? 1 : 0);
  return roundAndPack(negative, field, {q.quotient, rest});
}

constexpr SoftExtended SoftExtended::floorOf(SoftExtended x) {
  if (x.field() == kMaxField) return x.isNaN() ? x.quieted() : x;
  if (x.isZero()) return x;
  // Subnormals (field 0) lie below 1 like the small normals.
  const int fractionBits = kBias + 63 - x.field();
  if (fractionBits <= 0) return x;
  if (fractionBits >= 64) return x.negative() ? SoftExtended(-1) : zero(false);
  const std::uint64_t fraction = x.significand_ & ((std::uint64_t{1} << fractionBits) - 1);
  if (fraction == 0) return x;
  std::uint64_t whole = x.significand_ - fraction;
  if (!x.negative()) return fromParts(false, x.field(), whole);
  whole += std::uint64_t{1} << fractionBits;
  if (whole == 0) return fromParts(true, x.field() + 1, kExplicitBit);
  return fromParts(true, x.field(), whole);
}

constexpr std::partial_ordering SoftExtended::compare(SoftExtended a, SoftExtended b) {
  if (a.isNaN() || b.isNaN()) return std::partial_ordering::unordered;
  if (a.isZero() && b.isZero()) return std::partial_ordering::equivalent;
  if (a.negative() != b.negative()) {
    return a.negative() ? std::partial_ordering::less : std::partial_ordering::greater;
  }
  // Magnitudes order as their encodings do; on the negative side the other way round.
  const std::uint64_t fa = static_cast<std::uint64_t>(a.field());
  const std::uint64_t fb = static_cast<std::uint64_t>(b.field());
  std::partial_ordering magnitude = fa != fb ? fa <=> fb : a.significand_ <=> b.significand_;
  if (a.negative()) magnitude = 0 <=> magnitude;
  return magnitude;
}

template <int digits, int exponentBits>
constexpr SoftExtended SoftExtended::fromBinary(std::uint64_t bits) {
  constexpr int kFractionBits = digits - 1;
  constexpr int kMaxExponent = (1 << exponentBits) - 1;
  constexpr int kBinaryBias = kMaxExponent >> 1;
  const bool isNegative = ((bits >> (kFractionBits + exponentBits)) & 1) != 0;
  const int exponent = static_cast<int>((bits >> kFractionBits) & kMaxExponent);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << kFractionBits) - 1);
  if (exponent == kMaxExponent) {
    if (fraction == 0) return infinity(isNegative);
    // Loading a signalling NaN makes it quiet.
    return fromParts(isNegative, kMaxField, kExplicitBit | kQuietBit | (fraction << (64 - digits)));
  }
  if (exponent == 0) {
    // A subnormal: the fraction's lowest bit is worth 2^(1 - bias - kFractionBits).
    return roundAndPack(isNegative, 1 - kBinaryBias - kFractionBits + kBias + 63, {fraction, 0});
  }
  return fromParts(isNegative, exponent - kBinaryBias + kBias,
                   ((std::uint64_t{1} << kFractionBits) | fraction) << (64 - digits));
}

template <int digits, int exponentBits>
constexpr std::uint64_t SoftExtended::toBinary() const {
  constexpr int kFractionBits = digits - 1;
  constexpr int kMaxExponent = (1 << exponentBits) - 1;
  constexpr int kBinaryBias = kMaxExponent >> 1;
  constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;
  // The exponent of the lowest significand bit of the smallest subnormal.
  constexpr int kLowestBit = 1 - kBinaryBias - kFractionBits;
  const std::uint64_t sign = negative() ? std::uint64_t{1} << (kFractionBits + exponentBits) : 0;
  const std::uint64_t infinityBits = std::uint64_t{kMaxExponent} << kFractionBits;
  if (field() == kMaxField) {
    if (isInfinity()) return sign | infinityBits;
    // A NaN keeps the top of its payload and becomes quiet.
    return sign | infinityBits | (std::uint64_t{1} << (kFractionBits - 1)) |
           ((significand_ >> (64 - digits)) & kFractionMask);
  }
  if (isZero()) return sign;
  const Normalized x = normalized();
  // Keep `digits` bits, or fewer where the result is subnormal.
  const int lowestBit = x.field - kBias - 63;
  int shift = 64 - digits;
  int resultLowestBit = lowestBit + shift;
  if (resultLowestBit < kLowestBit) {
    shift += kLowestBit - resultLowestBit;
    resultLowestBit = kLowestBit;
  }
  std::uint64_t kept = shift >= 64 ? 0 : x.significand >> shift;
  const bool roundBit = shift <= 64 && ((x.significand >> (shift - 1)) & 1) != 0;
  const bool sticky = shift > 64 || (x.significand & ((std::uint64_t{1} << (shift - 1)) - 1)) != 0;
  if (roundBit && (sticky || (kept & 1) != 0)) ++kept;
  if (kept >> digits != 0) {  // rounded up to the next power of two
    kept >>= 1;
    ++resultLowestBit;
  }
  if (kept >> kFractionBits == 0) return sign | kept;  // subnormal or zero
  const int exponent = resultLowestBit - kLowestBit + 1;
  if (exponent >= kMaxExponent) return sign | infinityBits;
  return sign | (static_cast<std::uint64_t>(exponent) << kFractionBits) | (kept & kFractionMask);
}

// After the templates: clang evaluates a constexpr call only once the template it
// instantiates is defined.
constexpr SoftExtended::SoftExtended(float value)
    : SoftExtended(fromBinary<24, 8>(bitCast<std::uint32_t>(value))) {}

constexpr SoftExtended::SoftExtended(double value)
    : SoftExtended(fromBinary<53, 11>(bitCast<std::uint64_t>(value))) {}

constexpr SoftExtended::operator double() const {
  return bitCast<double>(toBinary<53, 11>());
}

constexpr SoftExtended::operator float() const {
  return bitCast<float>(static_cast<std::uint32_t>(toBinary<24, 8>()));
}

}  // namespace veskamorlin

// The x87's own figures, so that code written for long double reads the same.
template <>
class std::numeric_limits<veskamorlin::SoftExtended> {
  using X = veskamorlin::SoftExtended;

 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool is_integer = false;
  static constexpr bool is_exact = false;
  static constexpr bool is_iec559 = true;
  static constexpr bool has_infinity = true;
  static constexpr bool has_quiet_NaN = true;
  static constexpr bool has_signaling_NaN = true;
  static constexpr float_round_style round_style = round_to_nearest;
  static constexpr int radix = 2;
  static constexpr int digits = 64;
  static constexpr int min_exponent = -16381;
  static constexpr int max_exponent = 16384;

  static constexpr X min() { return X::fromBits(0x0001, 0x8000000000000000u); }
  static constexpr X max() { return X::fromBits(0x7FFE, 0xFFFFFFFFFFFFFFFFu); }
  static constexpr X lowest() { return X::fromBits(0xFFFE, 0xFFFFFFFFFFFFFFFFu); }
  static constexpr X epsilon() { return X::fromBits(0x3FFF - 63, 0x8000000000000000u); }
  static constexpr X denorm_min() { return X::fromBits(0x0000, 1); }
  static constexpr X infinity() { return X::fromBits(0x7FFF, 0x8000000000000000u); }
  static constexpr X quiet_NaN() { return X::fromBits(0x7FFF, 0xC000000000000000u); }
};
