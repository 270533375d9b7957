// The portable type's 64-bit word helpers for the 128-bit product and quotient (used where
// the machine has no 64 by 64 bit multiply), against the compiler's 128-bit integers.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "numeric/WideWords.h"

namespace whorls::wide_words {
namespace {

using u128 = unsigned __int128;
constexpr std::uint64_t kTop = std::uint64_t{1} << 63, kAll = ~std::uint64_t{0};

void expectProduct(std::uint64_t a, std::uint64_t b) {
  SCOPED_TRACE(testing::Message() << std::hex << a << " * " << b);
  const u128 want = u128(a) * b;
  const Words got = multiplyByHalves(a, b);
  EXPECT_EQ(got.high, static_cast<std::uint64_t>(want >> 64));
  EXPECT_EQ(got.low, static_cast<std::uint64_t>(want));
  const Words used = multiply(a, b);  // the one the build's portable type uses
  EXPECT_EQ(used.high, got.high);
  EXPECT_EQ(used.low, got.low);
}

void expectQuotient(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  SCOPED_TRACE(testing::Message() << std::hex << high << ":" << low << " / " << divisor);
  const u128 numerator = (u128(high) << 64) | low;
  const QuotientRemainder got = divideNormalized(high, low, divisor);
  EXPECT_EQ(got.quotient, static_cast<std::uint64_t>(numerator / divisor));
  EXPECT_EQ(got.remainder, static_cast<std::uint64_t>(numerator % divisor));
  const QuotientRemainder used = divide(high, low, divisor);
  EXPECT_EQ(used.quotient, got.quotient);
  EXPECT_EQ(used.remainder, got.remainder);
}

TEST(WideWords, MultiplyExactlyAtTheEdgesAndOnRandomWords) {
  const std::vector<std::uint64_t> edges = {0,        1,        0xFFFFFFFF, 0x100000000,       kTop,
                                            kTop + 1, kAll - 1, kAll,       0xC90FDAA22168C234};
  for (const std::uint64_t a : edges) {
    for (const std::uint64_t b : edges)
      expectProduct(a, b);
  }
  std::mt19937_64 random(20);
  for (int i = 0; i < 20000; ++i)
    expectProduct(random() | kTop, random() | kTop);  // significands, as the type multiplies
  for (int i = 0; i < 2000; ++i)
    expectProduct(random() >> (i % 64), random());
}

// Divisors with the top bit set and high < divisor, as the type divides; the edges are where
// a quotient digit's estimate needs its corrections.
TEST(WideWords, DivideExactlyAtTheEdgesAndOnRandomWords) {
  const std::vector<std::uint64_t> divisors = {
      kTop, kTop + 1, kAll, kAll - 1, 0x80000000FFFFFFFF, 0xFFFFFFFF00000000, 0x8000000100000000};
  for (const std::uint64_t divisor : divisors) {
    for (const std::uint64_t high : {std::uint64_t{0}, std::uint64_t{1}, divisor >> 1, divisor - 1,
                                     divisor & 0xFFFFFFFF00000000}) {
      if (high >= divisor) continue;
      for (const std::uint64_t low : {std::uint64_t{0}, kAll, kTop, std::uint64_t{0xFFFFFFFF}})
        expectQuotient(high, low, divisor);
    }
  }
  std::mt19937_64 random(19);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t divisor = random() | kTop;
    const std::uint64_t high = random() % divisor;
    expectQuotient(high, random(), divisor);
    expectQuotient(divisor - 1 - (high & 0xFF), random(), divisor);  // quotients near 2^64
  }
}

}  // namespace
}  // namespace whorls::wide_words
