#pragma once

// Operands for proving SoftExtended against a reference (the x87 in the fuzz target, MPFR in
// the unit tests): any bit pattern, and the values where rounding goes wrong first. `draw`
// is any callable giving a std::uint64_t; a fuzz input's bytes or a seeded engine. Every
// draw stands in a statement of its own: the order in which a compiler evaluates function
// arguments or the operands of | differs between machines, and the reference run must
// draw the same operands everywhere.

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <random>

#include "kit/TestKit.h"
#include "numbers/BitCast.h"
#include "numbers/SoftExtended.h"

namespace veskamorlin::test {

// The x87 field of the value 1, and the offset from a field to the exponent of the
// significand's lowest bit.
constexpr int kOneField = 0x3FFF;
constexpr int kLowestBitOffset = kOneField + 63;

// The exponent field, subnormals counted as field 1 as the x87 aligns them.
inline int alignedField(SoftExtended x) {
  const int field = x.signAndExponent() & 0x7FFF;
  return field == 0 ? 1 : field;
}

// A value of `digits` significant bits (those of a single, a double) with the bits beneath
// them that decide its rounding: exactly half a unit, a hair above or below half, nothing,
// or anything. lowestBit is the exponent of the last kept bit.
template <typename Draw>
SoftExtended nearRoundingBoundary(Draw& draw, int digits, int lowestBit) {
  const int below = 64 - digits;
  const std::uint64_t kept = (draw() | (std::uint64_t{1} << 63)) >> below << below;
  const std::uint64_t half = std::uint64_t{1} << (below - 1);
  std::uint64_t rest = 0;
  switch (draw() % 5) {
    case 0:
      rest = half;
      break;
    case 1:
      rest = half + 1;
      break;
    case 2:
      rest = half - 1;
      break;
    case 3:
      break;
    default:
      rest = draw() & ((half << 1) - 1);
      break;
  }
  // Now and then the kept bits fewer, as for a subnormal result: the boundary moves up.
  int fewer = 0;
  if (draw() % 3 == 0) fewer = static_cast<int>(draw() % static_cast<std::uint64_t>(digits));
  const std::uint64_t significand = (kept >> fewer) | (rest >> fewer);
  SoftExtended x = SoftExtended::fromSignificand(significand, lowestBit - below);
  return draw() % 2 == 0 ? x : -x;
}

// One operand of any kind.
template <typename Draw>
SoftExtended drawOperand(Draw& draw) {
  const std::uint64_t kind = draw() % 12;
  const std::uint64_t bits = draw();
  switch (kind) {
    case 0:
    case 1:
      return SoftExtended::fromBits(static_cast<std::uint16_t>(draw()), bits);
    case 2:  // around 1, where the rules' values lie
    {
      const std::uint64_t sign = draw() & 0x8000;
      const std::uint64_t field = kOneField - 40 + draw() % 80;
      return SoftExtended::fromBits(static_cast<std::uint16_t>(sign | field), bits);
    }
    case 3:
      return SoftExtended{bitCast<float>(static_cast<std::uint32_t>(bits))};
    case 4:
      return SoftExtended{bitCast<double>(bits)};
    case 5:
      return SoftExtended{static_cast<int>(static_cast<std::uint32_t>(bits))};
    case 6: {  // a single's last place, through the normal and the subnormal range
      const int exponent = static_cast<int>(draw() % 300) - 172;  // -172 .. 127
      return nearRoundingBoundary(draw, 24, (exponent < -126 ? -126 : exponent) - 23);
    }
    case 7: {  // a double's
      const int exponent = static_cast<int>(draw() % 2200) - 1100;
      return nearRoundingBoundary(draw, 53, (exponent < -1022 ? -1022 : exponent) - 52);
    }
    case 8: {  // within a few units of the toSingle threshold 2^128 - 2^103 or its double twin
      const bool single = draw() % 2 == 0;
      const std::uint64_t threshold = single ? 0xFFFFFF8000000000 : 0xFFFFFFFFFFFFFC00;
      const std::uint64_t step = std::uint64_t{1} << (draw() % 41);
      const std::uint64_t near =
          draw() % 2 == 0 ? threshold + draw() % 4 * step : threshold - draw() % 4 * step;
      return SoftExtended::fromSignificand(near, single ? 64 : 960);
    }
    case 9:  // x87 subnormals and the smallest normals
    {
      const std::uint64_t sign = draw() & 0x8000;
      const std::uint64_t field = draw() % 3;
      const std::uint64_t shift = draw() % 64;
      return SoftExtended::fromBits(static_cast<std::uint16_t>(sign | field), bits >> shift);
    }
    case 10: {  // the largest values, infinity and NaN
      const std::uint16_t field = static_cast<std::uint16_t>(0x7FFF - draw() % 3);
      const std::uint64_t sign = draw() & 0x8000;
      const std::uint64_t significand = draw() % 2 == 0 ? bits : ~(draw() % 4);
      return SoftExtended::fromBits(static_cast<std::uint16_t>(sign | field), significand);
    }
    default: {
      constexpr std::uint16_t kSpecial[] = {0x0000, 0x8000, 0x7FFF, 0xFFFF, 0x3FFF, 0xBFFF};
      const std::uint64_t significands[] = {0, 1, std::uint64_t{1} << 63, ~std::uint64_t{0},
                                            0xC000000000000000};
      return SoftExtended::fromBits(kSpecial[bits % 6], significands[(bits >> 8) % 5]);
    }
  }
}

// The second operand, most often placed against the first: at or near its last place (ties,
// bits that only count as sticky), nearly equal to it (cancellation), or a small integer
// (the divisions by 2 and 3).
template <typename Draw>
SoftExtended drawPartner(SoftExtended a, Draw& draw) {
  const std::uint64_t kind = draw() % 6;
  const int aLowestBit = alignedField(a) - kLowestBitOffset;
  switch (kind) {
    case 0:
      return drawOperand(draw);
    case 1: {
      // Its leading bit k places below a's last one: k = 1 and m = 1 is half a unit there;
      // the other m lie just above or below that, or leave only sticky bits.
      const int k = static_cast<int>(draw() % 72) - 2;
      const std::uint64_t choices[] = {1, 3, (std::uint64_t{1} << 63) + 1,
                                       (std::uint64_t{1} << 63) - 1, draw()};
      const std::uint64_t m = choices[draw() % 5];
      const int leading = 63 - std::countl_zero(m);
      const SoftExtended b = SoftExtended::fromSignificand(m, aLowestBit - k - leading);
      return draw() % 2 == 0 ? b : -b;
    }
    case 2: {
      // Its lowest bit worth half of a's last place (or a quarter, the half below a power of
      // two): sum and difference land on a tie.
      const std::uint64_t bitsOfM = draw();
      const std::uint64_t m = (bitsOfM >> draw() % 64) | 1;
      const SoftExtended b =
          SoftExtended::fromSignificand(m, aLowestBit - 1 - static_cast<int>(draw() % 2));
      return draw() % 2 == 0 ? b : -b;
    }
    case 3: {
      // a's own bits with the last few changed, maybe one exponent step away and negated.
      const int field = alignedField(a) + static_cast<int>(draw() % 3) - 1;
      const std::uint64_t flips = draw();
      const std::uint64_t significand = a.significand() ^ (flips >> draw() % 64 >> 40);
      const std::uint16_t sign = (a.signAndExponent() ^ (draw() % 2 == 0 ? 0x8000 : 0)) & 0x8000;
      return SoftExtended::fromBits(
          static_cast<std::uint16_t>(sign | (field < 0 ? 0 : (field > 0x7FFF ? 0x7FFF : field))),
          significand);
    }
    case 4: {
      constexpr int kSmall[] = {2, 3, -2, -3, 1, 10, 7, 4};
      return SoftExtended{kSmall[draw() % 8]};
    }
    default:
      return draw() % 2 == 0 ? a : -a;
  }
}

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
// The x87 itself, through the bytes of its 80-bit format.
inline long double toLongDouble(SoftExtended x) {
  unsigned char bytes[sizeof(long double)] = {};
  const std::uint64_t significand = x.significand();
  const std::uint16_t signAndExponent = x.signAndExponent();
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &signAndExponent, 2);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline SoftExtended fromLongDouble(long double value) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &value, sizeof value);
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signAndExponent, bytes + 8, 2);
  return SoftExtended::fromBits(signAndExponent, significand);
}
#endif

// The reference run: a fixed sequence of operations over operands drawn from a seeded
// engine (std::mt19937_64 gives the same numbers on every machine), each result handed to
// `check` by name with its operands. Returns the digest of every result's bits. On the host the
// results are checked against MPFR and the x87 and the digest is recorded in
// kReferenceRunDigest; elsewhere the same digest proves the same bits.
constexpr int kReferenceRunLength = 50000;
constexpr std::uint64_t kReferenceRunDigest = 0xec127be8befd2b04;

template <typename Check>
std::uint64_t referenceRun(Check check) {
  Digest digest;
  auto record = [&](const char* name, SoftExtended a, SoftExtended b, SoftExtended result) {
    check(name, a, b, result);
    digest.add(result.signAndExponent(), 2);
    digest.add(result.significand(), 8);
  };
  std::mt19937_64 engine(20261224);
  auto draw = [&engine] { return engine(); };
  for (int i = 0; i < kReferenceRunLength; ++i) {
    const SoftExtended a = drawOperand(draw);
    const SoftExtended b = drawPartner(a, draw);
    record("sum", a, b, a + b);
    record("difference", a, b, a - b);
    record("quotient", a, b, a / b);
    record("floor", a, {}, floor(a));
    // The stores, from a sum, whose low bits sit anywhere; exact as SoftExtended again.
    const SoftExtended sum = a + b;
    record("double", sum, {}, SoftExtended{static_cast<double>(sum)});
    record("single", sum, {}, SoftExtended{static_cast<float>(sum)});
    record("comparison", a, b, SoftExtended{(a < b ? 1 : 0) | (a == b ? 2 : 0) | (a > b ? 4 : 0)});
  }
  return digest.value();
}

// Bit for bit, so that +0 and -0 and NaN payloads count.
inline bool sameBits(SoftExtended a, SoftExtended b) {
  return a.signAndExponent() == b.signAndExponent() && a.significand() == b.significand();
}

}  // namespace veskamorlin::test
