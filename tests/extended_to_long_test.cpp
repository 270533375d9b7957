// The build's extended type (native or portable) converted to a 64-bit integer: nearest with
// ties to even, and the same answer from both types where the value does not fit.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "numeric/Extended.h"

namespace whorls {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(ExtendedToLong, RoundsToNearestAndSaturatesBeyondTheRange) {
  struct Case {
    const char* what;
    Extended value;
    std::int64_t expected;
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
      // Beyond 32 bits: a 32-bit result would keep only the low half.
      {"2^32 + 100", Extended(0x1p32 + 100), std::int64_t{1} << 32 | 100},
      {"3e9", Extended(3e9), 3000000000},
      {"-3e9 - 0.5 ties to even", Extended(-3e9) - half, -3000000000},
      {"1e30", Extended(1e30), kMax},
      {"-1e30", Extended(-1e30), kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto whole = toLong(c.value);
    static_assert(std::is_same_v<decltype(whole), const std::int64_t>);
    EXPECT_EQ(whole, c.expected);
  }
}

}  // namespace
}  // namespace whorls
