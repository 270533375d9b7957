// The build's extended type (native or portable) converted to long: nearest with ties to
// even, and the same answer from both types where the value does not fit.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "numeric/Extended.h"

namespace whorls {
namespace {

constexpr long kMax = std::numeric_limits<long>::max(), kMin = std::numeric_limits<long>::min();

TEST(ExtendedToLong, RoundsToNearestAndSaturatesBeyondTheRange) {
  struct Case {
    const char* what;
    Extended value;
    long expected;
  };
  const Extended half(0.5), one(1);
  const std::vector<Case> cases = {
      {"2.5 ties to even", Extended(2.5), 2},
      {"-0.5 ties to even", Extended(-0.5), 0},
      {"the largest long", Extended(kMax), kMax},
      {"2^63 - 1.5 ties to even", Extended(kMax) - half, kMax - 1},
      {"2^63", Extended(0x1p63), kMax},
      {"2^70", Extended(0x1p70), kMax},
      {"infinity", Extended(std::numeric_limits<double>::infinity()), kMax},
      {"the smallest long", Extended(kMin), kMin},
      {"-2^63 + 0.5 ties to even, to the smallest long", Extended(kMin) + half, kMin},
      {"-2^63 + 1.5 ties to even", Extended(kMin) + one + half, kMin + 2},
      {"-2^63 - 1", Extended(kMin) - one, kMin},
      {"-infinity", Extended(-std::numeric_limits<double>::infinity()), kMin},
      {"NaN", Extended(std::numeric_limits<double>::quiet_NaN()), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toLong(c.value), c.expected);
  }
}

}  // namespace
}  // namespace whorls
