// Any answer line through scanNumber and scanText: a result, never undefined behaviour.
// Lines that hold one decimal or based number are also checked against a reference
// computed another way: glibc's strtold, which rounds the exact decimal correctly to the
// 64-bit long double, then the two casts down to double and single.

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "numbers/NumberScan.h"

namespace veskamorlin::fuzz {
namespace {

static_assert(sizeof(long double) > sizeof(double), "the reference needs the 64-bit long double");

constexpr double kSingleOverflow = 0x1p128 - 0x1p103;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

struct Expected {
  ScanStatus status;
  float value = 0.0f;
};

// The exact decimal digits.point digits × 10^exponent rounded the way the scan must:
// once to 64 bits, then to double, then to single. Precondition: digits only, the point
// somewhere in between or absent.
Expected roundDecimal(const std::string& mantissa, long exponent, bool negative) {
  const std::string text = mantissa + "e" + std::to_string(exponent);
  const long double extended = std::strtold(text.c_str(), nullptr);
  const double asDouble = static_cast<double>(extended);
  if (!(asDouble < kSingleOverflow)) return {ScanStatus::Overflow};
  const float asSingle = static_cast<float>(asDouble);
  return {ScanStatus::Accepted, negative && asSingle != 0.0f ? -asSingle : asSingle};
}

// The line with every blank removed, read as [sign] digits [point digits]
// [E|D [sign] digits] [suffix]; nothing when it is not of that form. Blanks may stand
// anywhere in a decimal number, so the scan of the whole line must give this.
std::optional<Expected> expectedDecimal(std::string_view line) {
  std::string s;
  for (char c : line) {
    if (!isBlank(c)) s += c;
  }
  std::size_t at = 0;
  bool negative = false;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
  std::string digits;  // every mantissa digit, leading zeros included
  std::size_t digitsBeforePoint = 0;
  bool sawPoint = false;
  for (; at < s.size(); ++at) {
    if (isDigit(s[at])) {
      digits += s[at];
      if (!sawPoint) ++digitsBeforePoint;
    } else if (s[at] == '.' && !sawPoint) {
      sawPoint = true;
    } else {
      break;
    }
  }
  bool sawExponent = false;
  long exponent = 0;
  if (at < s.size() && std::string_view("EeDd").find(s[at]) != std::string_view::npos) {
    sawExponent = true;
    ++at;
    bool negativeExponent = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negativeExponent = s[at++] == '-';
    for (; at < s.size() && isDigit(s[at]); ++at) {
      // Exponent values beyond 32767 count as 32767.
      exponent = std::min(exponent * 10 + (s[at] - '0'), 32767L);
    }
    if (negativeExponent) exponent = -exponent;
  }
  char suffix = '\0';
  if (at < s.size() && std::string_view("!#%&").find(s[at]) != std::string_view::npos) {
    suffix = s[at++];
  }
  if (at != s.size()) return std::nullopt;

  const bool wholeNumber = !sawPoint && !sawExponent;
  const std::size_t firstSignificant = std::min(digits.find_first_not_of('0'), digits.size());
  if (firstSignificant == digits.size()) {
    // No significant digit: zero, and never minus zero.
    const bool mismatch = (suffix == '%' || suffix == '&') && !wholeNumber;
    return Expected{mismatch ? ScanStatus::TypeMismatch : ScanStatus::Accepted, 0.0f};
  }

  // Only the first 18 significant digits count; a dropped digit before the point still
  // counts as a place, a dropped digit after it not at all.
  std::string kept = digits.substr(0, firstSignificant + 18);
  if (kept.size() < digitsBeforePoint) kept.resize(digitsBeforePoint, '0');
  const std::string mantissa =
      kept.substr(0, digitsBeforePoint) + "." + kept.substr(digitsBeforePoint);
  Expected expected = roundDecimal(mantissa, exponent, negative);
  if (expected.status != ScanStatus::Accepted || (suffix != '%' && suffix != '&')) return expected;

  // A % or & number must be written as a whole number within its range.
  const std::string_view significant = std::string_view(digits).substr(firstSignificant);
  bool inRange = false;
  if (wholeNumber && significant.size() <= 10) {
    long long value = std::stoll(std::string(significant));
    if (negative) value = -value;
    inRange = suffix == '%' ? value >= -32768 && value <= 32767
                            : value >= -2147483648LL && value <= 2147483647LL;
  }
  if (!inRange) return Expected{ScanStatus::TypeMismatch};
  return expected;
}

// "&" forms: & [H|O] [sign] digits [suffix], blanks only around it. Only numbers that fit
// 32 bits are checked; what longer ones give is not settled.
std::optional<Expected> expectedBased(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) ++at;
  if (at == line.size() || line[at] != '&') return std::nullopt;
  ++at;
  unsigned base = 8;
  if (at < line.size() && (line[at] == 'H' || line[at] == 'h')) {
    base = 16;
    ++at;
  } else if (at < line.size() && (line[at] == 'O' || line[at] == 'o')) {
    ++at;
  }
  bool negative = false;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
  std::uint64_t magnitude = 0;
  for (; at < line.size(); ++at) {
    const char c = line[at];
    unsigned digit = 99;
    if (isDigit(c)) digit = static_cast<unsigned>(c - '0');
    if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    if (digit >= base) break;
    magnitude = magnitude * base + digit;
    if (magnitude > 0xFFFFFFFFu) return std::nullopt;
  }
  char suffix = '\0';
  if (at < line.size() && std::string_view("!#%&").find(line[at]) != std::string_view::npos) {
    suffix = line[at++];
  }
  while (at < line.size() && isBlank(line[at])) ++at;
  if (at != line.size()) return std::nullopt;

  const std::uint32_t bits = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
  std::int64_t value = static_cast<std::int32_t>(bits);
  // Without "&" a value of 16 bits is read as a 16-bit two's-complement integer.
  if (suffix != '&' && value >= 0 && value <= 0xFFFF)
    value = value >= 0x8000 ? value - 0x10000 : value;
  if (suffix == '%' && (value < -32768 || value > 32767)) return Expected{ScanStatus::TypeMismatch};
  return Expected{ScanStatus::Accepted, static_cast<float>(value)};
}

void checkNumber(std::string_view line) {
  const NumberScan got = scanNumber(line);
  switch (got.status) {
    case ScanStatus::Accepted:
    case ScanStatus::Refused:
    case ScanStatus::Overflow:
    case ScanStatus::TypeMismatch:
      break;
    default:
      fail("scanNumber gave a status outside its enumeration", line);
  }
  if (got.status == ScanStatus::Accepted) {
    if (!std::isfinite(got.value)) fail("scanNumber accepted a value that is not finite", line);
    if (got.value == 0.0f && std::signbit(got.value)) fail("scanNumber accepted minus zero", line);
  }

  std::optional<Expected> expected = expectedDecimal(line);
  if (!expected) expected = expectedBased(line);
  if (!expected) return;
  if (got.status != expected->status) {
    fail(std::string("scanNumber gave ") + scanStatusName(got.status) + ", the reference " +
             scanStatusName(expected->status),
         line);
  }
  if (got.status == ScanStatus::Accepted &&
      std::bit_cast<std::uint32_t>(got.value) != std::bit_cast<std::uint32_t>(expected->value)) {
    char values[96];
    std::snprintf(values, sizeof values, "scanNumber gave %a, the reference %a",
                  static_cast<double>(got.value), static_cast<double>(expected->value));
    fail(values, line);
  }
}

void checkText(std::string_view line) {
  const TextScan got = scanText(line);
  if (got.status != ScanStatus::Accepted && got.status != ScanStatus::Refused) {
    fail(std::string("scanText gave ") + scanStatusName(got.status), line);
  }
  if (got.status != ScanStatus::Accepted) return;
  if (line.find(got.value) == std::string_view::npos) {
    fail("scanText accepted " + shown(got.value) + ", which is not part of the line", line);
  }
  // Without quotes and commas the whole line is the item, without leading blanks and
  // without trailing spaces.
  if (line.find_first_of("\",") == std::string_view::npos) {
    std::size_t first = 0;
    while (first < line.size() && isBlank(line[first])) ++first;
    std::size_t last = line.size();
    while (last > first && line[last - 1] == ' ') --last;
    if (got.value != line.substr(first, last - first)) {
      fail("scanText accepted " + shown(got.value) + " instead of the trimmed line", line);
    }
  }
}

// A number line made to lie on or next to a rounding boundary, where random lines almost
// never fall: a single, or the midpoint between a single and the next one up, written
// with its exact decimal digits, cut to some number of significant digits and nudged by
// a few units in the last digit kept.
std::optional<std::string> boundaryLine(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return std::nullopt;
  const std::uint32_t bits = (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                              std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24) &
                             0x7FFFFFFFu;
  const float single = std::bit_cast<float>(bits);
  if (!std::isfinite(single)) return std::nullopt;
  long double value = single;
  if (data[4] & 1) {
    // Above the largest single the next step up is 2^128.
    const long double next = single == FLT_MAX ? 0x1p128L : std::nextafter(single, INFINITY);
    value = (value + next) / 2;  // exact: one bit more than a single holds
  }
  char exact[200];
  std::snprintf(exact, sizeof exact, "%.150Le", value);
  std::string digits;
  const char* p = exact;
  for (; *p != 'e'; ++p) {
    if (isDigit(*p)) digits += *p;
  }
  const int scientificExponent = std::atoi(p + 1);
  const std::size_t count = 1 + data[5] % 40;
  digits.resize(std::min(digits.size(), count), '0');
  // Nudge: add -2 to +2 units in the last digit kept, carrying as needed.
  int nudge = data[6] % 5 - 2;
  for (std::size_t i = digits.size(); nudge != 0 && i-- > 0;) {
    int d = digits[i] - '0' + nudge;
    nudge = 0;
    if (d < 0) {
      d += 10;
      nudge = -1;
    } else if (d > 9) {
      d -= 10;
      nudge = 1;
    }
    digits[i] = static_cast<char>('0' + d);
  }
  // A carry or borrow out of the first digit would change the exponent: left out.
  if (nudge != 0) return std::nullopt;
  // digits read as d.ddd × 10^scientificExponent; written in one of a few forms.
  const int exponent = scientificExponent - static_cast<int>(digits.size()) + 1;
  switch (data[7] % 4) {
    case 0:
      return digits.substr(0, 1) + "." + digits.substr(1) + "E" +
             std::to_string(scientificExponent);
    case 1:
      return digits + "e" + std::to_string(exponent);
    case 2:
      return "-0000" + digits + "D" + std::to_string(exponent) + "#";
    default:
      return "  ." + digits + " E " + std::to_string(scientificExponent + 1) + " ";
  }
}

}  // namespace
}  // namespace veskamorlin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = veskamorlin::fuzz::asText(data, size);
  veskamorlin::fuzz::checkNumber(line);
  veskamorlin::fuzz::checkText(line);
  if (const auto made = veskamorlin::fuzz::boundaryLine(data, size)) {
    veskamorlin::fuzz::checkNumber(*made);
  }
  return 0;
}
