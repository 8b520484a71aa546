#include "numbers/NumberFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veskamorlin {
namespace {

constexpr int kExactDigits = 16;
constexpr int kShownDigits = 7;

// The magnitude as digits × 10^exponent: count digits, the first not 0 (except for zero
// itself, the one digit 0), no trailing zero.
struct DecimalDigits {
  std::array<char, kExactDigits> digits{};
  int count = 0;
  int exponent = 0;

  void dropTrailingZeros() {
    while (count > 1 && digits[count - 1] == '0') {
      --count;
      ++exponent;
    }
  }
};

// A float widens to double exactly, and to_chars rounds the exact binary value correctly
// to the digits asked for, whatever the locale.
DecimalDigits exactDigits(float magnitude) {
  DecimalDigits d;
  if (magnitude == 0.0f) {
    d.digits[0] = '0';
    d.count = 1;
    return d;
  }
  // "d.ddddddddddddddde-XXX" at most.
  std::array<char, 32> buffer{};
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  const char* const end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(magnitude),
                    std::chars_format::scientific, kExactDigits - 1)
          .ptr;
#else
  // A C++ library without floating-point to_chars (emscripten's libc++): its C library's
  // printf rounds as exactly, and a WebAssembly run has no locale but "C".
  const int length = std::snprintf(buffer.data(), buffer.size(), "%.*e", kExactDigits - 1,
                                   static_cast<double>(magnitude));
  const char* const end = buffer.data() + length;
#endif
  const char* p = buffer.data();
  d.digits[0] = *p++;
  ++p;  // the point
  for (int i = 1; i < kExactDigits; ++i) d.digits[i] = *p++;
  d.count = kExactDigits;
  ++p;  // 'e'
  const bool negativeExponent = *p++ == '-';
  int scientificExponent = 0;
  for (; p != end; ++p) scientificExponent = scientificExponent * 10 + (*p - '0');
  if (negativeExponent) scientificExponent = -scientificExponent;
  d.exponent = scientificExponent - (kExactDigits - 1);
  return d;
}

// Rounds the already rounded 16 digits once more, looking at the 8th digit only: a tail
// such as 4999999999 that became 5000000000 in the first rounding now rounds up.
void roundToShownDigits(DecimalDigits& d) {
  if (d.count <= kShownDigits) return;
  const bool up = d.digits[kShownDigits] >= '5';
  d.exponent += d.count - kShownDigits;
  d.count = kShownDigits;
  if (!up) return;
  int i = kShownDigits - 1;
  while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
  if (i >= 0) {
    ++d.digits[i];
  } else {
    d.digits[0] = '1';
    d.count = 1;
    d.exponent += kShownDigits;
  }
}

void appendPlain(Text& text, const DecimalDigits& d) {
  const int pointAt = d.exponent + d.count;
  if (pointAt <= 0) {
    text += '.';
    text.append(static_cast<std::size_t>(-pointAt), '0');
    text.append(d.digits.data(), static_cast<std::size_t>(d.count));
  } else if (pointAt >= d.count) {
    text.append(d.digits.data(), static_cast<std::size_t>(d.count));
    text.append(static_cast<std::size_t>(pointAt - d.count), '0');
  } else {
    text.append(d.digits.data(), static_cast<std::size_t>(pointAt));
    text += '.';
    text.append(d.digits.data() + pointAt, static_cast<std::size_t>(d.count - pointAt));
  }
}

void appendScientific(Text& text, const DecimalDigits& d) {
  text += d.digits[0];
  if (d.count > 1) {
    text += '.';
    text.append(d.digits.data() + 1, static_cast<std::size_t>(d.count - 1));
  }
  const int power = d.exponent + d.count - 1;
  text += 'E';
  text += power < 0 ? '-' : '+';
  const int magnitude = std::abs(power);
  if (magnitude >= 100) text += static_cast<char>('0' + magnitude / 100);
  text += static_cast<char>('0' + magnitude / 10 % 10);
  text += static_cast<char>('0' + magnitude % 10);
}

}  // namespace

Text formatNumber(float value) {
  // Zero and negative zero both get the blank.
  Text text(1, value < 0.0f ? '-' : ' ');
  // Arithmetic stops with "Overflow" before a value can get here; these texts only keep
  // a stray infinity or NaN from turning into digits.
  if (std::isnan(value)) return text + "NAN ";
  if (std::isinf(value)) return text + "INF ";

  DecimalDigits d = exactDigits(std::fabs(value));
  d.dropTrailingZeros();
  roundToShownDigits(d);
  d.dropTrailingZeros();

  if (std::abs(d.exponent) <= kShownDigits && d.exponent + d.count <= kShownDigits) {
    appendPlain(text, d);
  } else {
    appendScientific(text, d);
  }
  text += ' ';
  return text;
}

}  // namespace veskamorlin
