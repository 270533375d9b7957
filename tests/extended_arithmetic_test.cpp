// The portable extended type's arithmetic and conversions, checked bit for bit against MPFR
// at 64-bit precision (and against the x87 long double where the compiler has it).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/SoftExtended.h"
#include "support/ExtendedReference.h"

namespace whorls::testing {
namespace {

// The leading bit of a 64-bit significand. With exponent -63 the values run from 1 up to 2 in
// steps of 2^-63, so parts(kTop | 8, -63) is 1 + 2^-60.
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

// significand × 2^exponent, exactly.
SoftExtended parts(std::uint64_t significand, int exponent, bool negative = false) {
  // The exponent belongs to the lowest bit of the significand, not the leading one, and the top
  // bit need not be set: parts(3, -50) is 3·2^-50.
  return SoftExtended::fromParts(negative, exponent, significand);
}
SoftExtended powerOfTwo(int exponent) {
  return parts(1, exponent);
}
double doubleFromBits(std::uint64_t bits) {
  return std::bit_cast<double>(bits);
}

enum class Op { Add, Subtract, Multiply, Divide };
const char* name(Op op) {
  switch (op) {
    case Op::Add:
      return "+";
    case Op::Subtract:
      return "-";
    case Op::Multiply:
      return "*";
    case Op::Divide:
      return "/";
  }
  return "?";
}
SoftExtended apply(Op op, const SoftExtended& a, const SoftExtended& b) {
  switch (op) {
    case Op::Add:
      return a + b;
    case Op::Subtract:
      return a - b;
    case Op::Multiply:
      return a * b;
    case Op::Divide:
      return a / b;
  }
  return SoftExtended::quietNaN();
}
// Has to stay in step with apply: an operation added to Op needs its MPFR counterpart here, or the
// comparison is made against NaN.
SoftExtended referenceOf(Op op, const SoftExtended& a, const SoftExtended& b) {
  switch (op) {
    case Op::Add:
      return reference(mpfr_add, a, b);
    case Op::Subtract:
      return reference(mpfr_sub, a, b);
    case Op::Multiply:
      return reference(mpfr_mul, a, b);
    case Op::Divide:
      return reference(mpfr_div, a, b);
  }
  return SoftExtended::quietNaN();
}
double applyInDouble(Op op, double a, double b) {
  switch (op) {
    case Op::Add:
      return a + b;
    case Op::Subtract:
      return a - b;
    case Op::Multiply:
      return a * b;
    case Op::Divide:
      return a / b;
  }
  return 0;
}

struct BinaryCase {
  const char* what;
  Op op;
  SoftExtended a, b;
  // Written out by hand, so a test that uses it does not rest on the MPFR helper alone.
  SoftExtended expected;
};

// Operations whose 64-bit result is not what double arithmetic gives.
TEST(ExtendedArithmetic, KeepsTheBitsThatDoubleArithmeticLoses) {
  const double scaleX = doubleFromBits(0x3FE10369D0369D03);  // the world window's 319/600
  // Each expected value can be worked out on paper. (1 + 2^-30)^2 is 1 + 2^-29 + 2^-60; with
  // exponent -63 those last two terms are the bits 2^34 and 8. A double has steps of 2^-52 above
  // 1, so it drops the 2^-60.
  const std::vector<BinaryCase> cases = {
      {"the mapping product of x = 300", Op::Multiply, SoftExtended(300), SoftExtended(scaleX),
       parts(0x13EFFFFFFFFFFF84, -53)},
      {"1 + 2^-60", Op::Add, SoftExtended(1), powerOfTwo(-60), parts(kTop | 8, -63)},
      {"1 - 2^-60", Op::Subtract, SoftExtended(1), powerOfTwo(-60), parts(~std::uint64_t{15}, -64)},
      {"1 / 3", Op::Divide, SoftExtended(1), SoftExtended(3), parts(0xAAAAAAAAAAAAAAAB, -65)},
      {"(1 + 2^-30)^2", Op::Multiply, SoftExtended(1 + 0x1p-30), SoftExtended(1 + 0x1p-30),
       parts(kTop | (std::uint64_t{1} << 34) | 8, -63)},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SoftExtended result = apply(c.op, c.a, c.b);
    // Results are compared through describe rather than with ==, because == takes -0 for +0 and
    // never holds for NaN.
    EXPECT_EQ(describe(result), describe(referenceOf(c.op, c.a, c.b)));
    // These operands fit a double exactly, so a difference in the result comes from the operation
    // and not from narrowing its inputs.
    const double inDouble = applyInDouble(c.op, toDouble(c.a), toDouble(c.b));
    EXPECT_NE(describe(result), describe(SoftExtended(inDouble)));
    EXPECT_EQ(describe(result), describe(c.expected));
  }

  // The product that decides a pixel: just below 159.5 in 64 bits, exactly 159.5 in double.
  const SoftExtended product = SoftExtended(300) * SoftExtended(scaleX);
  // In units of 2^-53 the exact product is 124 below 159.5. Doubles of this size are 256 units
  // apart, so anything less than 128 away rounds to 159.5, while 64 bits hold the product exactly.
  EXPECT_LT(product, SoftExtended(159.5));
  EXPECT_EQ(300.0 * scaleX, 159.5);
  EXPECT_EQ(describe(roundToIntegral(product)), describe(SoftExtended(159)));
  EXPECT_EQ(toLong(product), 159);
  // Rounded to double first, the product has become a tie, and the even neighbour is 160: one
  // pixel further than the 159 above.
  EXPECT_EQ(toLong(SoftExtended(300.0 * scaleX)), 160);
  // The window's scales: the extended quotients, rounded once to double.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(toDouble(SoftExtended(319) / SoftExtended(600))),
            0x3FE10369D0369D03u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(toDouble(SoftExtended(199) / SoftExtended(399))),
            0x3FDFEB77FADDFEB7u);
}

// Exact halves between two neighbours go to the one with an even significand.
TEST(ExtendedArithmetic, TiesGoToEven) {
  const SoftExtended tiny = powerOfTwo(-32);
  // Above 1 the step is 2^-63, so adding 2^-64 makes a tie; below 1 the step is half as large, so
  // there it takes 2^-65. In 1 - 2^-65 the lower neighbour has a significand of all ones, which is
  // odd, so the result is 1. In the same way 2^65 - 1 lies between 2^65 - 2 and 2^65 and goes up.
  const std::vector<BinaryCase> cases = {
      {"1 + 2^-64 stays 1", Op::Add, SoftExtended(1), powerOfTwo(-64), SoftExtended(1)},
      {"(1 + 2^-63) + 2^-64 goes up", Op::Add, parts(kTop | 1, -63), powerOfTwo(-64),
       parts(kTop | 2, -63)},
      {"-1 - 2^-64 stays -1", Op::Subtract, SoftExtended(-1), powerOfTwo(-64), SoftExtended(-1)},
      {"1 - 2^-65 goes up to 1", Op::Subtract, SoftExtended(1), powerOfTwo(-65), SoftExtended(1)},
      {"2^65 - 1 goes up to 2^65", Op::Subtract, powerOfTwo(65), SoftExtended(1), powerOfTwo(65)},
      {"(1 + 2^-32)^2 = 1 + 2^-31 + 2^-64 stays", Op::Multiply, SoftExtended(1) + tiny,
       SoftExtended(1) + tiny, parts(kTop | (std::uint64_t{1} << 32), -63)},
      {"1 + 2^-30 + 2^-63 + 2^-64 goes up", Op::Multiply, SoftExtended(1) + tiny,
       SoftExtended(1) + powerOfTwo(-31) + tiny, parts(kTop | (std::uint64_t{1} << 33) | 2, -63)},
      // A quotient of 64-bit numbers never lies exactly half-way at 64 bits; this one is
      // exact, where double division would have to round a tie.
      {"(2 + 2^-52) / 2 is exact", Op::Divide, SoftExtended(2 + 0x1p-52), SoftExtended(2),
       SoftExtended(1 + 0x1p-53)},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SoftExtended result = apply(c.op, c.a, c.b);
    EXPECT_EQ(describe(result), describe(c.expected));
    EXPECT_EQ(describe(result), describe(referenceOf(c.op, c.a, c.b)));
  }
}

// The edges of the inline paths for operands that are both normal: carries out of the top
// 64 bits, the distances where the smaller operand stops fitting, cancellations down to the
// low word, ties, quotients on either side of 1.
TEST(ExtendedArithmetic, InlineCasesRoundAsTheReferencesDo) {
  constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
  struct Case {
    const char* what;
    Op op;
    SoftExtended a, b;
  };
  // Distance here is the difference between the two exponents. At 64, kTop | 1 plus exactly a half
  // is a tie on an odd significand and goes up to kTop | 2. The differences at 65 and 66 start
  // from 2^63, below which the step is 1/2: taking away almost 1/2 gives the neighbour below, but
  // taking away slightly less than 1/4 rounds back to 2^63.
  const std::vector<Case> cases = {
      {"a carry into 2^64 at the same exponent", Op::Add, parts(kAllOnes, 0), parts(kAllOnes, 0)},
      {"a carry, and a tie in the bit shifted out", Op::Add, parts(kAllOnes, 0),
       parts(kTop | 1, 0)},
      {"a carry from rounding up", Op::Add, parts(kAllOnes, 0), parts(kTop | 1, -64)},
      {"rounding up to 2^64 after a carry", Op::Add, parts(kAllOnes, 1), parts(kAllOnes, 0)},
      {"distance 63", Op::Add, parts(kTop | 5, 0), parts(kAllOnes, -63)},
      {"distance 63, a difference", Op::Subtract, parts(kTop, 0), parts(kAllOnes, -63)},
      {"distance 64", Op::Add, parts(kTop | 1, 0), parts(kTop, -64)},
      {"distance 64, a difference", Op::Subtract, parts(kTop, 0), parts(kTop | 1, -64)},
      {"distance 65, a difference from a power of two", Op::Subtract, parts(kTop, 0),
       parts(kAllOnes, -65)},
      {"distance 66, a difference from a power of two", Op::Subtract, parts(kTop, 0),
       parts(kAllOnes, -66)},
      {"distance 66", Op::Add, parts(kAllOnes, 0), parts(kAllOnes, -66)},
      {"distance 200", Op::Subtract, parts(kTop | 3, 0), parts(kAllOnes, -200)},
      {"cancellation into the low word", Op::Subtract, parts(kTop, 1), parts(kAllOnes, 0)},
      {"cancellation at distance 0", Op::Subtract, parts(kTop | 0x10, 0), parts(kTop | 0x0F, 0)},
      {"exact cancellation", Op::Add, parts(kTop | 7, 3), parts(kTop | 7, 3, true)},
      {"a tie below, kept even", Op::Subtract, parts(kTop | 2, 0), parts(kTop | 1, -64)},
      {"a product with its top bit at 127", Op::Multiply, parts(kAllOnes, 0), parts(kAllOnes, 0)},
      {"a product with its top bit at 126", Op::Multiply, parts(kTop | 1, 0), parts(kTop | 1, 0)},
      {"a product rounding up into 2^64", Op::Multiply, parts(kAllOnes, 0), parts(kTop | 1, 0)},
      {"a product tie", Op::Multiply, parts(kTop | 1, 0), parts(kTop | (kTop >> 1), 0)},
      {"a quotient below 1", Op::Divide, parts(kTop, 0), parts(kAllOnes, 0)},
      {"a quotient of equal significands", Op::Divide, parts(kAllOnes, 5), parts(kAllOnes, -5)},
      {"a quotient just above 1, rounding up", Op::Divide, parts(kAllOnes, 0), parts(kTop | 1, 0)},
      {"a quotient just below 2", Op::Divide, parts(kAllOnes, 0), parts(kTop, 0, true)},
      {"a quotient of a short significand", Op::Divide, parts(3, 0), parts(kTop | 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SoftExtended result = apply(c.op, c.a, c.b);
    EXPECT_EQ(describe(result), describe(referenceOf(c.op, c.a, c.b)));
    // Runs the case a second way. Sums and products must not depend on the order of the operands;
    // for the other two both signs are flipped, which leaves a quotient as it was and negates a
    // difference.
    const SoftExtended swapped =
        c.op == Op::Add || c.op == Op::Multiply ? apply(c.op, c.b, c.a) : apply(c.op, -c.a, -c.b);
    // A subtraction that cancels exactly cannot be added to the table: both a - b and (-a) - (-b)
    // give +0, and the negation here would turn the second into -0. The exact cancellation above
    // is therefore written as a sum of opposite signs.
    EXPECT_EQ(describe(c.op == Op::Subtract ? -swapped : swapped), describe(result));
#if LDBL_MANT_DIG == 64
    // The native operation is a second reference that shares nothing with MPFR, used where long
    // double also has a 64-bit significand.
    const long double na = toNative(c.a), nb = toNative(c.b);
    const long double native = c.op == Op::Add        ? na + nb
                               : c.op == Op::Subtract ? na - nb
                               : c.op == Op::Multiply ? na * nb
                                                      : na / nb;
    EXPECT_EQ(describe(result), describe(fromNative(native)));
#endif
  }
}

// Where the inline paths meet the ends of the exponent range, zeros and the narrowing.
TEST(ExtendedArithmetic, InlineCasesAtTheEndsOfTheRange) {
  constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
  // The -63 moves from the lowest bit to the leading one: the top bit of this value is
  // 2^kMaxExponent, and the next step up would leave the range.
  const SoftExtended largest = parts(kAllOnes, SoftExtended::kMaxExponent - 63);
  const SoftExtended smallest = powerOfTwo(SoftExtended::kMinExponent);
  // Results too small for the range are expected to become zero with their sign kept, not a
  // subnormal. The difference between smallest and its next neighbour is 2^(kMinExponent - 63), so
  // it gives +0 although the operands are unequal.
  const std::vector<std::pair<SoftExtended, std::string>> cases = {
      {largest + largest, "+inf"},
      {largest + parts(kTop, SoftExtended::kMaxExponent - 127), "+inf"},  // a tie up and over
      {largest * SoftExtended(-1.5), "-inf"},
      {largest / SoftExtended(0.5), "+inf"},
      {largest - largest, "+0"},
      {smallest * SoftExtended(0.5), "+0"},
      {-smallest / SoftExtended(3), "-0"},
      {parts(kTop | 1, SoftExtended::kMinExponent - 63) - smallest, "+0"},
      {SoftExtended(2.5) * SoftExtended(0.0), "+0"},
      {SoftExtended(-2.5) * SoftExtended(0.0f), "-0"},
      {SoftExtended(-0.0) / SoftExtended(4), "-0"},
      {SoftExtended(-0.0f) + SoftExtended(3), "+0xc000000000000000p-62"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(describe(value), expected);
  EXPECT_TRUE(SoftExtended(-0.0f).isNegative() && SoftExtended(-0.0f).isZero());
  EXPECT_TRUE(std::signbit(toFloat(-SoftExtended())));
  // Zero has to sort between the negative and the positive values whatever its own sign and
  // however small the other operand, as with -1e-300 below.
  EXPECT_LT(SoftExtended(-3), SoftExtended(0.0f));
  EXPECT_LT(-SoftExtended(), SoftExtended(3));
  EXPECT_FALSE(SoftExtended(0.0) < -SoftExtended(1e-300));
  EXPECT_NE(SoftExtended(), smallest);
  // The smallest normal float and double, and the values that round up to them or beyond.
  const std::vector<SoftExtended> narrowings = {
      powerOfTwo(-126),           parts(kAllOnes, -126 - 64),           parts(kAllOnes, -126 - 63),
      powerOfTwo(-1022),          parts(kAllOnes, -1022 - 64),          parts(kAllOnes, 127 - 63),
      parts(kAllOnes, 1023 - 63), parts(kTop | (kTop >> 24), 127 - 63),  // a float tie at the top,
                                                                         // up to infinity
  };
  for (const SoftExtended& x : narrowings) {
    SCOPED_TRACE(describe(x));
    // Bit patterns are compared because == on floats would let a zero of the wrong sign pass.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(toFloat(x)),
              std::bit_cast<std::uint32_t>(referenceFloat(x)));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(toDouble(x)),
              std::bit_cast<std::uint64_t>(referenceDouble(x)));
  }
}

TEST(ExtendedArithmetic, NarrowsOnceToFloatAndDouble) {
  struct Case {
    const char* what;
    SoftExtended value;
    std::uint32_t floatBits;
    std::uint64_t doubleBits;
  };
  // The last row is (2^25 - 1)·2^103, which is 2^128 - 2^103: half-way between the largest float,
  // 2^128 - 2^104, and 2^128. The largest float has an odd significand, so the tie goes up to
  // infinity, while a double holds the value exactly.
  const std::vector<Case> cases = {
      {"1 + 2^-24: a float tie, kept at 1", SoftExtended(1) + powerOfTwo(-24), 0x3F800000,
       0x3FF0000010000000},
      {"1 + 3·2^-24: a float tie, up to even", SoftExtended(1) + parts(3, -24), 0x3F800002,
       0x3FF0000030000000},
      // Through double first, this would become the float tie 1 + 2^-24 and then 1.
      {"1 + 2^-24 + 2^-60: above the float tie",
       SoftExtended(1) + powerOfTwo(-24) + powerOfTwo(-60), 0x3F800001, 0x3FF0000010000000},
      {"1 + 2^-53: a double tie, kept at 1", SoftExtended(1) + powerOfTwo(-53), 0x3F800000,
       0x3FF0000000000000},
      {"1 + 3·2^-53: a double tie, up to even", SoftExtended(1) + parts(3, -53), 0x3F800000,
       0x3FF0000000000002},
      {"1 + 2^-53 + 2^-63: above the double tie",
       SoftExtended(1) + powerOfTwo(-53) + powerOfTwo(-63), 0x3F800000, 0x3FF0000000000001},
      {"-(2^24 + 1)", SoftExtended(-(1 << 24) - 1), 0xCB800000, 0xC170000010000000},
      {"the largest float rounds up to infinity", parts((std::uint64_t{1} << 25) - 1, 103),
       0x7F800000, 0x47EFFFFFF0000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(toFloat(c.value)), c.floatBits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(toDouble(c.value)), c.doubleBits);
    // The reference has to agree with the hand-written bits too, which checks the helper that the
    // random tests depend on.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(toFloat(c.value)),
              std::bit_cast<std::uint32_t>(referenceFloat(c.value)));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(toDouble(c.value)),
              std::bit_cast<std::uint64_t>(referenceDouble(c.value)));
  }
}

TEST(ExtendedArithmetic, RoundsToIntegersTiesToEven) {
  struct Case {
    SoftExtended value;
    SoftExtended integral;
    std::int64_t asLong;
  };
  // 0.5 - 2^-65 and 0.5 + 2^-64 are the closest neighbours of 0.5, so they must fall on different
  // sides although 0.5 itself is a tie. Above 2^62 the step is 1/2, so the fraction is the lowest
  // bit of the significand. 2^70 is already an integer and stays as it is, but it does not fit 64
  // bits, so toLong gives the largest value instead.
  const std::vector<Case> cases = {
      {SoftExtended(0.5), SoftExtended(0), 0},
      {SoftExtended(1.5), SoftExtended(2), 2},
      {SoftExtended(2.5), SoftExtended(2), 2},
      {SoftExtended(-2.5), SoftExtended(-2), -2},
      {SoftExtended(-3.5), SoftExtended(-4), -4},
      {SoftExtended(159.5), SoftExtended(160), 160},
      {SoftExtended(0.5) - powerOfTwo(-65), SoftExtended(0), 0},
      {SoftExtended(0.5) + powerOfTwo(-64), SoftExtended(1), 1},
      {powerOfTwo(62) + SoftExtended(0.5), powerOfTwo(62), std::int64_t{1} << 62},
      {powerOfTwo(62) + SoftExtended(1.5), powerOfTwo(62) + SoftExtended(2),
       (std::int64_t{1} << 62) + 2},
      {SoftExtended(-199.49999), SoftExtended(-199), -199},
      {powerOfTwo(70), powerOfTwo(70), std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.value));
    EXPECT_EQ(describe(roundToIntegral(c.value)), describe(c.integral));
    EXPECT_EQ(toLong(c.value), c.asLong);
  }
  // A negative value that rounds to zero keeps its sign, so the result is -0.
  EXPECT_TRUE(roundToIntegral(SoftExtended(-0.5)).isNegative());
  EXPECT_TRUE(roundToIntegral(SoftExtended(-0.25)).isZero());
}

TEST(ExtendedArithmetic, SquareRootIsCorrectlyRounded) {
  struct Case {
    SoftExtended value;
    SoftExtended root;
  };
  // 2 and 0.5 differ by a factor of 4, so their roots share one significand and only the exponent
  // moves; together with the even powers this covers odd exponents. The last row is the tightest:
  // the root of 2^64 - 1 is about 2^32 - 2^-33 - 2^-99, a hair below the middle between 2^32 -
  // 2^-32 and 2^32, so it must go down. Too few extra bits would make it look like a tie and send
  // it up to 2^32.
  const std::vector<Case> cases = {
      {SoftExtended(4), SoftExtended(2)},
      {SoftExtended(360000), SoftExtended(600)},  // the whorls' segment lengths
      {SoftExtended(640000), SoftExtended(800)},
      {parts(9, -100), parts(3, -50)},
      {parts((std::uint64_t{1} << 31) + 1, 0) * SoftExtended((1LL << 31) + 1),
       SoftExtended((1LL << 31) + 1)},
      {SoftExtended(2), parts(0xB504F333F9DE6484, -63)},
      {SoftExtended(0.5), parts(0xB504F333F9DE6484, -64)},
      {parts(~std::uint64_t{0}, 0), parts(~std::uint64_t{0}, -32)},  // just below 2^32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.value));
    EXPECT_EQ(describe(sqrt(c.value)), describe(c.root));
    EXPECT_EQ(describe(sqrt(c.value)), describe(reference(mpfr_sqrt, c.value)));
  }
  EXPECT_TRUE(sqrt(SoftExtended(-1)).isNaN());
  // Minus zero is the one operand with a negative sign whose root is not NaN.
  EXPECT_EQ(describe(sqrt(-SoftExtended())), "-0");
}

TEST(ExtendedArithmetic, KeepsTheSignOfZero) {
  const SoftExtended plus, minus = -SoftExtended();
  // A sum of zeros is -0 only if both terms are negative, and minus - plus counts as such a sum.
  // Nonzero values that cancel give +0 whichever comes first. Products and quotients take their
  // sign from the two operands, even when the result is zero.
  const std::vector<std::pair<SoftExtended, std::string>> cases = {
      {plus + minus, "+0"},
      {minus + minus, "-0"},
      {minus - plus, "-0"},
      {SoftExtended(1) - SoftExtended(1), "+0"},
      {SoftExtended(-1) + SoftExtended(1), "+0"},
      {minus * SoftExtended(5), "-0"},
      {minus * SoftExtended(-5), "+0"},
      {minus / SoftExtended(5), "-0"},
      {plus / SoftExtended(-5), "-0"},
      {roundToIntegral(SoftExtended(-0.3)), "-0"},
      {SoftExtended(-0.0), "-0"},
      {SoftExtended(0), "+0"},
      {abs(minus), "+0"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(describe(value), expected);
  EXPECT_TRUE(std::signbit(toFloat(minus)));
  EXPECT_TRUE(std::signbit(toDouble(minus)));
  // The two zeros are equal in comparisons, which is why their signs are checked through describe
  // and signbit.
  EXPECT_EQ(minus, plus);
  EXPECT_FALSE(minus < plus);
}

TEST(ExtendedArithmetic, ComparesExactly) {
  // justAbove is the very next value after 1, so the two differ only in the lowest bit of the
  // significand.
  const SoftExtended one(1), justAbove = SoftExtended(1) + powerOfTwo(-63);
  EXPECT_LT(one, justAbove);
  EXPECT_GT(justAbove, one);
  EXPECT_NE(one, justAbove);
  EXPECT_EQ(toDouble(justAbove), 1.0);  // the difference is below a double's resolution
  EXPECT_LT(-justAbove, -one);
  EXPECT_LT(SoftExtended(-1), SoftExtended());
  EXPECT_LE(one, one);
  // The literal is nearer to 1 than half a float step, so it is 1.0f and this checks >= on equal
  // values.
  EXPECT_GE(one, SoftExtended(0.99999999999f));
  // The signs have to decide before the magnitudes do: -300 has by far the larger exponent.
  EXPECT_LT(SoftExtended(-300), SoftExtended(2e-300));
  const SoftExtended nan = SoftExtended::quietNaN();
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != nan);
  // With NaN all four orderings are false, so <= cannot be built as the negation of a swapped <.
  EXPECT_FALSE(nan < one || one < nan || nan <= one || nan >= one);
}

TEST(ExtendedArithmetic, ConvertsExactlyFromFloatDoubleAndIntegers) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Random bits reach subnormals, infinities and both signs, not just values of ordinary size.
    const double value = std::bit_cast<double>(random());
    // NaNs are left out because the bits of a NaN need not survive the round trip; a NaN is
    // checked on its own at the end.
    if (std::isnan(value)) continue;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(toDouble(SoftExtended(value))),
              std::bit_cast<std::uint64_t>(value));
    const float single = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isnan(single)) continue;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(toFloat(SoftExtended(single))),
              std::bit_cast<std::uint32_t>(single));
  }
  // The magnitude of the smallest integer is 2^63, which has no positive counterpart in the signed
  // type, so negating it before widening would overflow.
  EXPECT_EQ(describe(SoftExtended(std::numeric_limits<std::int64_t>::min())),
            "-0x8000000000000000p0");
  EXPECT_EQ(describe(SoftExtended(std::numeric_limits<std::uint64_t>::max())),
            "+0xffffffffffffffffp0");
  EXPECT_EQ(describe(SoftExtended(-7)), "-0xe000000000000000p-61");
  // The smallest subnormal double, 2^-1074, becomes a normalized value: 2^63·2^-1137.
  EXPECT_EQ(describe(SoftExtended(0x1p-1074)), "+0x8000000000000000p-1137");
  EXPECT_TRUE(SoftExtended(std::numeric_limits<double>::infinity()).isInfinite());
  EXPECT_TRUE(SoftExtended(std::numeric_limits<double>::quiet_NaN()).isNaN());
}

TEST(ExtendedArithmetic, HandlesInfinitiesAndTheEndsOfTheRange) {
  const SoftExtended inf = SoftExtended::infinity();
  EXPECT_EQ(describe(SoftExtended(1) / SoftExtended()), "+inf");
  EXPECT_EQ(describe(SoftExtended(-1) / SoftExtended()), "-inf");
  EXPECT_TRUE((SoftExtended() / SoftExtended()).isNaN());
  EXPECT_TRUE((inf - inf).isNaN());
  EXPECT_TRUE((inf * SoftExtended()).isNaN());
  EXPECT_EQ(describe(inf + SoftExtended(1)), "+inf");
  EXPECT_EQ(describe(SoftExtended(1) / inf), "+0");
  EXPECT_EQ(describe(powerOfTwo(SoftExtended::kMaxExponent) * SoftExtended(2)), "+inf");
  EXPECT_EQ(describe(-powerOfTwo(SoftExtended::kMinExponent) / SoftExtended(1024)), "-0");
  // 2^2000 and 2^-3000 are ordinary values of the extended type; they leave the range only when
  // narrowed.
  EXPECT_TRUE(std::isinf(toDouble(powerOfTwo(2000))));
  EXPECT_TRUE(std::isinf(toFloat(SoftExtended(1e300))));
  EXPECT_EQ(toDouble(powerOfTwo(-3000)), 0.0);
  EXPECT_LT(SoftExtended(1e308), inf);
  EXPECT_LT(-inf, SoftExtended(-1e308));
}

// Random operands: a random significand, an exponent in a small range, and for half of
// them a second operand close to the first, where sums cancel.
SoftExtended randomValue(std::mt19937_64& random, int lowExponent, int highExponent) {
  std::uniform_int_distribution<int> exponent(lowExponent, highExponent);
  // Forcing the top bit keeps the full 64 bits in use, and the -63 then puts the value between
  // 2^exponent and twice that. Both ends of the exponent range can be drawn.
  return parts(random() | kTop, exponent(random) - 63, (random() & 1) != 0);
}

TEST(ExtendedArithmetic, AgreesWithMpfrOnRandomOperands) {
  std::mt19937_64 random(2024);
  for (int i = 0; i < 40000; ++i) {
    // These ranges keep the exponents at most 40 apart, so the operands of a sum always overlap.
    const SoftExtended a = randomValue(random, -20, 20);
    SoftExtended b = randomValue(random, -20, 20);
    if (i % 2) {
      // Noise below one of a's bits, or from a shift of 64 on none: b then has a's very
      // significand, and sums cancel exactly.
      const int shift = static_cast<int>(random() % 70);
      const std::uint64_t noise = random();
      const int below = static_cast<int>(random() % 3);
      const bool negative = (random() & 1) != 0;
      // A shift of 60 leaves noise of at most 15, so b agrees with a in nearly all its bits; a
      // shift of 64 or more must not reach >>, where it would be undefined. The sum may wrap past
      // 2^64, and | kTop sets the leading bit again. With equal significands and below at 0,
      // either the sum or the difference is an exact zero, depending on the sign drawn.
      b = parts((a.significand() + (shift < 64 ? noise >> shift : 0)) | kTop,
                a.exponent() - 63 - below, negative);
    }
    for (Op op : {Op::Add, Op::Subtract, Op::Multiply, Op::Divide}) {
      const SoftExtended result = apply(op, a, b);
      const SoftExtended expected = referenceOf(op, a, b);
      // ASSERT stops at the first mismatch, and the message carries both operands, so the failing
      // case can be rebuilt as a row in one of the tables.
      ASSERT_EQ(describe(result), describe(expected))
          << describe(a) << " " << name(op) << " " << describe(b);
    }
    // The root is taken of abs(a) because a negative operand would only compare NaN with NaN.
    ASSERT_EQ(describe(sqrt(abs(a))), describe(reference(mpfr_sqrt, abs(a)))) << describe(a);
  }
}

TEST(ExtendedArithmetic, NarrowsLikeMpfrOnRandomValues) {
  std::mt19937_64 random(99);
  for (int i = 0; i < 40000; ++i) {
    // Around the normal ranges, their subnormal ends and their tops.
    const SoftExtended forFloat = randomValue(random, -152, 130);
    const SoftExtended forDouble = randomValue(random, -1078, 1026);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(toFloat(forFloat)),
              std::bit_cast<std::uint32_t>(referenceFloat(forFloat)))
        << describe(forFloat);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(toDouble(forDouble)),
              std::bit_cast<std::uint64_t>(referenceDouble(forDouble)))
        << describe(forDouble);
    // Values with ties: a significand whose low bits are exactly a half.
    const SoftExtended tie = parts(((random() | kTop) & ~std::uint64_t{0x7FF}) | 0x400, -63);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(toDouble(tie)),
              std::bit_cast<std::uint64_t>(referenceDouble(tie)))
        << describe(tie);
  }
}

#if LDBL_MANT_DIG == 64
TEST(ExtendedArithmetic, AgreesWithTheX87Type) {
  std::mt19937_64 random(5);
  for (int i = 0; i < 20000; ++i) {
    // Exponents here can be up to 80 apart, so unlike in the MPFR test the smaller operand can lie
    // wholly below the significand of the larger.
    const SoftExtended a = randomValue(random, -40, 40), b = randomValue(random, -40, 40);
    const long double na = toNative(a), nb = toNative(b);
    // Checked first, so that a mismatch further down points to the arithmetic and not to the
    // conversion between the types.
    ASSERT_EQ(describe(fromNative(na)), describe(a));
    ASSERT_EQ(describe(a + b), describe(fromNative(na + nb)));
    ASSERT_EQ(describe(a - b), describe(fromNative(na - nb)));
    ASSERT_EQ(describe(a * b), describe(fromNative(na * nb)));
    ASSERT_EQ(describe(a / b), describe(fromNative(na / nb)));
    ASSERT_EQ(describe(sqrt(abs(a))), describe(fromNative(sqrtl(fabsl(na)))));
    // nearbyintl follows the current rounding mode, which is to nearest with ties to even unless
    // the program changes it.
    ASSERT_EQ(describe(roundToIntegral(a)), describe(fromNative(nearbyintl(na))));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(toFloat(a)),
              std::bit_cast<std::uint32_t>(static_cast<float>(na)));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(toDouble(a)),
              std::bit_cast<std::uint64_t>(static_cast<double>(na)));
    ASSERT_EQ(a < b, na < nb);
  }
}
#endif

}  // namespace
}  // namespace whorls::testing
