// SoftExtended against the x87 itself. The input gives pairs of operands, as raw 80-bit
// patterns or built where rounding goes wrong first (kit/ExtendedOperands.h: ties at 64
// bits, a tiny term against a huge one, the single and double rounding boundaries,
// subnormals, the overflow threshold); every operation the program uses runs in both and
// the results must agree bit for bit, NaN payloads included.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "kit/ExtendedOperands.h"
#include "numbers/SoftExtended.h"

namespace veskamorlin::fuzz {
namespace {

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "the reference is the x87 format of long double");

using test::fromLongDouble;
using test::sameBits;
using test::toLongDouble;

// 64-bit words from the input, eight bytes each, zero once it is used up.
class Words {
 public:
  explicit Words(std::string_view input) : reader_(input) {}
  bool done() const { return reader_.done(); }
  std::uint64_t operator()() {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word |= std::uint64_t{reader_.byte()} << (8 * i);
    return word;
  }

 private:
  InputReader reader_;
};

class Checker {
 public:
  explicit Checker(std::string_view input) : input_(input) {}

  void same(const char* operation, SoftExtended a, SoftExtended b, SoftExtended soft,
            long double hardware) const {
    const SoftExtended expected = fromLongDouble(hardware);
    if (!sameBits(soft, expected)) {
      differ(operation, a, b, "software " + soft.text() + ", x87 " + expected.text());
    }
  }

  void sameSingle(const char* operation, SoftExtended a, float soft, float hardware) const {
    if (std::bit_cast<std::uint32_t>(soft) != std::bit_cast<std::uint32_t>(hardware)) {
      differ(operation, a, a,
             "software " + std::to_string(std::bit_cast<std::uint32_t>(soft)) + ", x87 " +
                 std::to_string(std::bit_cast<std::uint32_t>(hardware)));
    }
  }

  void sameDouble(const char* operation, SoftExtended a, double soft, double hardware) const {
    if (std::bit_cast<std::uint64_t>(soft) != std::bit_cast<std::uint64_t>(hardware)) {
      differ(operation, a, a,
             "software " + std::to_string(std::bit_cast<std::uint64_t>(soft)) + ", x87 " +
                 std::to_string(std::bit_cast<std::uint64_t>(hardware)));
    }
  }

  void sameTruth(const char* operation, SoftExtended a, SoftExtended b, bool soft,
                 bool hardware) const {
    if (soft != hardware) {
      differ(operation, a, b, std::string("software ") + (soft ? "true" : "false"));
    }
  }

 private:
  [[noreturn]] void differ(const char* operation, SoftExtended a, SoftExtended b,
                           const std::string& results) const {
    fail(std::string(operation) + " of " + a.text() + " and " + b.text() + ": " + results, input_);
  }

  std::string_view input_;
};

void checkPair(const Checker& check, SoftExtended a, SoftExtended b) {
  // volatile: the x87 must compute, not the compiler.
  const volatile long double x = toLongDouble(a);
  const volatile long double y = toLongDouble(b);
  const SoftExtended sum = a + b;
  const volatile long double hardwareSum = x + y;
  check.same("sum", a, b, sum, hardwareSum);
  check.same("difference", a, b, a - b, x - y);
  check.same("quotient", a, b, a / b, x / y);
  check.same("quotient", b, a, b / a, y / x);
  check.same("negation", a, a, -a, -x);
  check.same("magnitude", a, a, fabs(a), std::fabs(x));
  check.same("floor", a, a, floor(a), std::floor(x));
  check.same("floor of the sum", a, b, floor(sum), std::floor(hardwareSum));

  check.sameTruth("==", a, b, a == b, x == y);
  check.sameTruth("!=", a, b, a != b, x != y);
  check.sameTruth("<", a, b, a < b, x < y);
  check.sameTruth("<=", a, b, a <= b, x <= y);
  check.sameTruth(">", a, b, a > b, x > y);
  check.sameTruth(">=", a, b, a >= b, x >= y);

  // Rounding down matters most for sums, whose low bits fall anywhere.
  for (const SoftExtended v : {a, sum}) {
    const volatile long double hardware = toLongDouble(v);
    check.sameDouble("to double", v, static_cast<double>(v), static_cast<double>(hardware));
    check.sameSingle("to single", v, static_cast<float>(v), static_cast<float>(hardware));
  }
}

void checkConstruction(const Checker& check, Words& words) {
  const std::uint64_t word = words();
  const volatile float single = std::bit_cast<float>(static_cast<std::uint32_t>(word));
  check.same("from single", single, single, SoftExtended{single}, single);
  const volatile double number = std::bit_cast<double>(word);
  check.same("from double", SoftExtended{number}, {}, SoftExtended{number}, number);
  const volatile int whole = static_cast<int>(static_cast<std::uint32_t>(word >> 32));
  check.same("from int", whole, whole, SoftExtended{whole}, whole);

  const std::uint64_t significand = words() >> (word % 64);
  const int exponent = static_cast<int>(words() % 33200) - 16600 - 64;
  const volatile long double hardware = std::ldexp(static_cast<long double>(significand), exponent);
  check.same("significand * 2^exponent", SoftExtended::fromSignificand(significand, 0), exponent,
             SoftExtended::fromSignificand(significand, exponent), hardware);
}

}  // namespace
}  // namespace veskamorlin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veskamorlin;
  using namespace veskamorlin::fuzz;
  const std::string_view input = asText(data, size);
  const Checker check(input);
  Words words(input);
  // Pairs until the input runs out; a short input still makes one.
  do {
    const SoftExtended a = test::drawOperand(words);
    const SoftExtended b = test::drawPartner(a, words);
    checkPair(check, a, b);
    checkConstruction(check, words);
  } while (!words.done());
  return 0;
}
