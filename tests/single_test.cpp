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
