// A stored value reads back as exactly its float, widened: with the portable type a Single keeps
// the widened value beside the float, and the two must never part, however it was stored.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "animation/Constants.h"
#include "numeric/Single.h"

namespace whorls {
namespace {

// The bits of a value that a double holds exactly, as every widened float is.
std::uint64_t doubleBits(Extended value) {
  return std::bit_cast<std::uint64_t>(toDouble(value));
}

void expectReadsBackAsItsFloat(const Single& stored) {
  const Extended read = stored;
  if (std::isnan(stored.value())) {
    EXPECT_TRUE(isNaN(read));
    return;
  }
  EXPECT_EQ(doubleBits(read), std::bit_cast<std::uint64_t>(static_cast<double>(stored.value())));
}

TEST(Single, ReadsBackAsItsFloatWidened) {
  struct Case {
    const char* what;
    Extended value;
    std::uint32_t floatBits;
  };
  const Extended one(1);
  const std::vector<Case> cases = {
      {"a third, rounded", one / Extended(3), 0x3EAAAAAB},
      {"1 + 2^-24, a tie kept at 1", one + Extended(0x1p-24), 0x3F800000},
      {"1 - 2^-60, rounded up into the next binade", one - Extended(0x1p-60), 0x3F800000},
      {"-0", -Extended(0.0), 0x80000000},
      {"+0", Extended(0.0), 0x00000000},
      {"a float below the normal range", Extended(0x1.8p-140), 0x00000300},
      {"3 · 2^-150, a tie between the two smallest floats", Extended(0x1p-150) * Extended(3),
       0x00000002},
      {"just below 2^127, rounded up to it", Extended(0x1p127) - Extended(0x1p60), 0x7F000000},
      {"just below 2^128, rounded up past the largest float", Extended(0x1p128) - Extended(0x1p60),
       0x7F800000},
      {"the largest float", Extended(0x1.fffffep127), 0x7F7FFFFF},
      {"just below the smallest normal float, rounded up to it",
       Extended(0x1p-126) - Extended(0x1p-190), 0x00800000},
      {"-(2 - 2^-30), rounded to -2", Extended(-2.0) + Extended(0x1p-30), 0xC0000000},
      {"past the largest float", Extended(0x1p128), 0x7F800000},
      {"-infinity", Extended(-std::numeric_limits<double>::infinity()), 0xFF800000},
      {"NaN", Extended(std::numeric_limits<double>::quiet_NaN()), 0x7FC00000},
  };
  Single assigned(1.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Single constructed = c.value;
    assigned = c.value;  // over the value before, whatever it was
    for (const Single& stored : {constructed, assigned}) {
      if (c.floatBits == 0x7FC00000) {
        EXPECT_TRUE(std::isnan(stored.value()));
      } else {
        EXPECT_EQ(stored.bits(), c.floatBits);
      }
      expectReadsBackAsItsFloat(stored);
    }
  }
}

// Values with every bit of a 64-bit significand in play, from the edges of the float range
// inward: whatever the path that stores them, a Single holds the float the value rounds to.
TEST(Single, StoresTheNearestFloatOfAnyValue) {
  std::uint64_t state = 0x9E3779B97F4A7C15;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 39;  // of a float's last place
  const std::uint64_t rests[] = {kHalf, kHalf - 1, kHalf + 1, 0, 1};
  for (int i = 0; i < 200000; ++i) {
    // Ties and near-ties to a float's last place are where a rounding goes wrong.
    const std::uint64_t rest = i % 6 < 5 ? rests[i % 6] : next() & ((kHalf << 1) - 1);
    // Every seventh with all of a float's 24 bits set, which a rounding up carries out of.
    const std::uint64_t top = i % 7 == 0 ? ~std::uint64_t{0} : next() | (std::uint64_t{1} << 63);
    const std::uint64_t significand = (top & ~((kHalf << 1) - 1)) | rest;
    const int exponent = static_cast<int>(next() % 270) - 135;
    // Exact in both types: a 64-bit integer and a power of two.
    const Extended magnitude = Extended(significand) * Extended(std::ldexp(1.0, exponent - 63));
    const Extended value = (next() & 1) != 0 ? -magnitude : magnitude;
    const Single stored = value;
    ASSERT_EQ(stored.bits(), std::bit_cast<std::uint32_t>(toFloat(value))) << i;
    expectReadsBackAsItsFloat(stored);
  }
}

TEST(Single, ConstantsAndBitPatternsReadBackAsTheirFloats) {
  using namespace constants;
  for (const Single& stored : {kZero, kOne, kMinusOne, kTen, kRimInset, kRadiusNudge, kTurnFraction,
                               Single::fromBits(0xBDCCCCCD), Single(-0.0f)}) {
    SCOPED_TRACE(stored.bits());
    expectReadsBackAsItsFloat(stored);
  }
  EXPECT_EQ(Single::fromBits(0xBDCCCCCD).bits(), kRimInset.bits());
}

}  // namespace
}  // namespace whorls
