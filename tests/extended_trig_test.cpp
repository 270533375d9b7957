// Sine, cosine and arctangent of the portable extended type against MPFR's correctly rounded
// 64-bit results: at the angles the figure is drawn with, at random arguments, and where the
// reduction by the true pi is hardest.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "numeric/SoftExtended.h"
#include "support/ExtendedReference.h"

namespace whorls::testing {
namespace {

SoftExtended single(std::uint32_t bits) {
  return SoftExtended(std::bit_cast<float>(bits));
}
SoftExtended stored(const SoftExtended& x) {  // rounded into a 32-bit field
  return SoftExtended(toFloat(x));
}

const SoftExtended kPi = single(0x40490F4F);  // the animation's pi, 3.1415593
const SoftExtended kTwo(2);

// Every mismatch of sin, cos (and atan when asked) with MPFR over `angles`.
std::vector<std::string> mismatches(const std::vector<SoftExtended>& angles, bool withAtan) {
  std::vector<std::string> found;
  for (const SoftExtended& x : angles) {
    auto check = [&](const char* name, const SoftExtended& got, const SoftExtended& want) {
      if (describe(got) != describe(want)) {
        found.push_back(std::string(name) + "(" + describe(x) + ") = " + describe(got) +
                        ", correctly rounded " + describe(want));
      }
    };
    check("sin", sin(x), reference(mpfr_sin, x));
    check("cos", cos(x), reference(mpfr_cos, x));
    if (withAtan) check("atan", atan(x), reference(mpfr_atan, x));
  }
  return found;
}

// The arguments sine and cosine get while the figure is drawn.
std::vector<SoftExtended> figureAngles() {
  std::vector<SoftExtended> angles;
  const SoftExtended halfPi = kPi / kTwo;
  // The whorls' directions, stored, and the arms' directions beside them, unrounded.
  const SoftExtended directions[] = {SoftExtended(), kPi, stored(halfPi), single(0x4096CB7B)};
  EXPECT_EQ(std::bit_cast<std::uint32_t>(toFloat(halfPi + kPi)), 0x4096CB7Bu);
  for (const SoftExtended& theta : directions) {
    angles.insert(angles.end(), {theta, theta - halfPi, halfPi + theta});
  }
  // The whorl phases (t·pi)/L, unrounded for the amplitude and stored for the step, over the
  // t sequences of the segments of length 600 and 800.
  for (const SoftExtended length : {SoftExtended(600), SoftExtended(800)}) {
    SoftExtended t(1);
    while (t < length) {
      const SoftExtended phase = (t * kPi) / length;
      angles.push_back(phase);
      const SoftExtended a = stored(phase);
      angles.push_back(a);
      t = stored(abs(sin(a)) * kTwo + t + kTwo / SoftExtended(10));
    }
  }
  // The rings: 8 directions pi/4 apart from the base angle, before and after the turn.
  const SoftExtended arcStep = stored(kPi / (kTwo * kTwo));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(toFloat(arcStep)), 0x3F490F4Fu);
  for (const std::uint32_t base : {0x3E20D90Cu, 0x3F0CBDEAu}) {
    SoftExtended sector = single(base);
    for (int s = 0; s < 2; ++s) {
      SoftExtended offset;
      for (int j = 0; j < 3; ++j) {
        angles.push_back(sector + offset);
        angles.push_back(sector - offset);
        offset = stored(offset + arcStep);
      }
      sector = stored(sector + kPi);
    }
  }
  // The outer circle: 40 angles accumulated by repeated, rounded additions.
  const SoftExtended step = stored((kTwo * kPi) / SoftExtended(40));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(toFloat(step)), 0x3E20D90Cu);
  SoftExtended angle;
  for (int k = 0; k < 40; ++k) {
    angles.push_back(angle);
    angle = stored(angle + step);
  }
  return angles;
}

TEST(ExtendedTrig, IsCorrectlyRoundedAtTheFigureAngles) {
  const std::vector<SoftExtended> angles = figureAngles();
  EXPECT_GT(angles.size(), 2u * (570 + 762));
  const std::vector<std::string> wrong = mismatches(angles, false);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, the first: " << wrong.front();
}

TEST(ExtendedTrig, ReducesWithTheTruePi) {
  // sin(pi) is not 0: it is the distance of the program's pi from the true one.
  EXPECT_EQ(describe(sin(kPi)), describe(reference(mpfr_sin, kPi)));
  EXPECT_GT(sin(kPi), SoftExtended(3.3e-5));
  EXPECT_LT(sin(kPi), SoftExtended(3.4e-5));
  // Two dots 2·pi apart in angle do not meet: the period is the true 2π.
  const SoftExtended base = single(0x3E20D90C);
  EXPECT_NE(sin(base), sin(base + kTwo * kPi));
  // Arguments next to multiples of the true pi/2 leave tiny remainders that must keep
  // their bits; these are the 64-bit numbers nearest to n·π/2.
  std::vector<SoftExtended> nearMultiples;
  for (long n = 1; n < 2000; n += 7) {
    Mpfr64 multiple;
    mpfr_t exact;
    mpfr_init2(exact, 256);
    mpfr_const_pi(exact, MPFR_RNDN);
    mpfr_mul_si(exact, exact, n, MPFR_RNDN);
    mpfr_div_2ui(exact, exact, 1, MPFR_RNDN);
    mpfr_set(multiple.get(), exact, MPFR_RNDN);
    mpfr_clear(exact);
    nearMultiples.push_back(multiple.toSoft());
  }
  const std::vector<std::string> wrong = mismatches(nearMultiples, false);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, the first: " << wrong.front();
}

TEST(ExtendedTrig, IsCorrectlyRoundedAtRandomArguments) {
  std::mt19937_64 random(314);
  std::vector<SoftExtended> arguments;
  std::uniform_int_distribution<int> smallExponent(-40, 4), anyExponent(-16000, 16383);
  for (int i = 0; i < 6000; ++i) {
    const bool negative = (random() & 1) != 0;
    const std::uint64_t significand = random() | (std::uint64_t{1} << 63);
    // Mostly the range the figure uses (|x| below 32), some anywhere in the range.
    const int exponent = i % 10 ? smallExponent(random) : anyExponent(random);
    arguments.push_back(SoftExtended::fromParts(negative, exponent - 63, significand));
  }
  const std::vector<std::string> wrong = mismatches(arguments, true);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, the first: " << wrong.front();
}

TEST(ExtendedTrig, KeepsSignsAndSpecialValues) {
  const SoftExtended zero, minusZero = -SoftExtended();
  EXPECT_EQ(describe(sin(zero)), "+0");
  EXPECT_EQ(describe(sin(minusZero)), "-0");
  EXPECT_EQ(describe(cos(zero)), describe(SoftExtended(1)));
  EXPECT_EQ(describe(cos(minusZero)), describe(SoftExtended(1)));
  EXPECT_EQ(describe(atan(zero)), "+0");
  EXPECT_EQ(describe(atan(minusZero)), "-0");
  // The whorl going the other way: pi + atan(0 / -600) is pi itself.
  EXPECT_EQ(describe(stored(kPi + atan(SoftExtended(0) / SoftExtended(-600)))), describe(kPi));
  // Tiny arguments: sin x and atan x round to x, cos x to 1.
  const SoftExtended tiny = SoftExtended::fromParts(true, -16300, 0xDEADBEEFCAFEF00D);
  EXPECT_EQ(describe(sin(tiny)), describe(tiny));
  EXPECT_EQ(describe(atan(tiny)), describe(tiny));
  EXPECT_EQ(describe(cos(tiny)), describe(SoftExtended(1)));
  // The arctangent is odd and stays within ±pi/2, reaching it at the infinities.
  const SoftExtended halfPi = reference(mpfr_atan, SoftExtended::infinity());
  EXPECT_EQ(describe(atan(SoftExtended::infinity())), describe(halfPi));
  EXPECT_EQ(describe(atan(SoftExtended::infinity(true))), describe(-halfPi));
  EXPECT_EQ(describe(atan(SoftExtended(1e300))), describe(halfPi));
  for (const double x : {0.001, 0.5, 1.0, 1.5, 7.0, 1e6}) {
    EXPECT_EQ(describe(atan(SoftExtended(-x))), describe(-atan(SoftExtended(x))));
    EXPECT_LE(atan(SoftExtended(x)), halfPi);
  }
  EXPECT_TRUE(sin(SoftExtended::infinity()).isNaN());
  EXPECT_TRUE(cos(SoftExtended::quietNaN()).isNaN());
  EXPECT_TRUE(atan(SoftExtended::quietNaN()).isNaN());
}

TEST(ExtendedTrig, ArctangentIsCorrectlyRoundedAcrossItsReductionPoints) {
  // Its argument table steps by 1/32 and it inverts beyond 1: around those edges.
  std::vector<SoftExtended> arguments;
  for (int j = 0; j <= 70; ++j) {
    const SoftExtended point = SoftExtended(j) / SoftExtended(64);
    for (const SoftExtended& x :
         {point, point + SoftExtended::fromParts(false, -70, 1), point - SoftExtended(1e-19)}) {
      arguments.push_back(x);
      if (!x.isZero()) arguments.push_back(SoftExtended(1) / x);
    }
  }
  std::vector<std::string> wrong;
  for (const SoftExtended& x : arguments) {
    if (describe(atan(x)) != describe(reference(mpfr_atan, x))) wrong.push_back(describe(x));
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, the first: atan(" << wrong.front() << ")";
}

TEST(ExtendedTrig, ArctangentIsCorrectlyRoundedAtOneAndItsNeighbours) {
  // 1 is where the argument table ends and the inversion begins; its 64-bit neighbours lie
  // 2^-64 apart below it and 2^-63 apart above it.
  const SoftExtended one(1);
  std::vector<SoftExtended> arguments;
  for (const bool negative : {false, true}) {
    for (std::uint64_t k = 0; k < 4; ++k) {
      arguments.push_back(SoftExtended::fromParts(negative, -64, ~std::uint64_t{0} - k));
      arguments.push_back(SoftExtended::fromParts(negative, -63, (std::uint64_t{1} << 63) + k));
    }
  }
  for (const SoftExtended& x : arguments) {
    SCOPED_TRACE(describe(x));
    EXPECT_EQ(describe(atan(x)), describe(reference(mpfr_atan, x)));
  }
  // pi/4 is half of the limit at infinity, bit for bit, and the neighbours keep the order.
  EXPECT_EQ(describe(atan(one)), describe(atan(SoftExtended::infinity()) / SoftExtended(2)));
  EXPECT_EQ(describe(atan(-one)), describe(-atan(one)));
  const SoftExtended below = SoftExtended::fromParts(false, -64, ~std::uint64_t{0});
  const SoftExtended above = SoftExtended::fromParts(false, -63, (std::uint64_t{1} << 63) + 1);
  EXPECT_LE(atan(below), atan(one));
  EXPECT_LE(atan(one), atan(above));
}

}  // namespace
}  // namespace whorls::testing
