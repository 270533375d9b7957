#pragma once
// The two 128-bit steps of the portable type's inline multiply and divide, in 64-bit words.
// Where the machine multiplies 64 by 64 bits into 128 (x86-64, aarch64) the 128-bit integer
// type does it in one or two instructions; WebAssembly has no such instruction, and there the
// same expression is a call into the compiler's runtime (__multi3, __udivti3) on every
// product and quotient. The word versions are always compiled, so the tests check them on
// every machine; WHORLS_NO_INT128 makes the portable type use them (set for WebAssembly).

#include <cstdint>

#if defined(__EMSCRIPTEN__) && !defined(WHORLS_NO_INT128)
#define WHORLS_NO_INT128 1
#endif

namespace whorls::wide_words {

struct Words {
  std::uint64_t high, low;
};

// a × b exactly, from four 32-bit products.
constexpr Words multiplyByHalves(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLowHalf = 0xFFFFFFFF;
  const std::uint64_t a0 = a & kLowHalf, a1 = a >> 32, b0 = b & kLowHalf, b1 = b >> 32;
  const std::uint64_t low = a0 * b0, cross1 = a1 * b0, cross2 = a0 * b1, high = a1 * b1;
  // Each sum fits: (2^32 − 1)² + 2 × (2^32 − 1) < 2^64.
  const std::uint64_t middle = (low >> 32) + (cross1 & kLowHalf) + (cross2 & kLowHalf);
  return {high + (cross1 >> 32) + (cross2 >> 32) + (middle >> 32),
          (middle << 32) | (low & kLowHalf)};
}

struct QuotientRemainder {
  std::uint64_t quotient, remainder;
};

// high:low ÷ divisor for a divisor with its top bit set and high < divisor (so the quotient
// fits in 64 bits): long division in two 32-bit digits, each estimated from the divisor's top
// half and corrected at most twice (Knuth's algorithm D).
constexpr QuotientRemainder divideNormalized(std::uint64_t high, std::uint64_t low,
                                             std::uint64_t divisor) {
  constexpr std::uint64_t kDigit = std::uint64_t{1} << 32;
  const std::uint64_t divisorHigh = divisor >> 32, divisorLow = divisor & (kDigit - 1);
  auto digit = [&](std::uint64_t top, std::uint64_t next) {  // top:next / divisor, top < divisor
    std::uint64_t q = top / divisorHigh;
    std::uint64_t r = top - q * divisorHigh;
    while (q >= kDigit || q * divisorLow > ((r << 32) | next)) {
      --q;
      r += divisorHigh;
      if (r >= kDigit) break;
    }
    return q;
  };
  const std::uint64_t q1 = digit(high, low >> 32);
  const std::uint64_t middle = (high << 32) + (low >> 32) - q1 * divisor;  // below divisor
  const std::uint64_t q0 = digit(middle, low & (kDigit - 1));
  const std::uint64_t remainder = (middle << 32) + (low & (kDigit - 1)) - q0 * divisor;
  return {(q1 << 32) | q0, remainder};
}

inline Words multiply(std::uint64_t a, std::uint64_t b) {
#ifdef WHORLS_NO_INT128
  return multiplyByHalves(a, b);
#else
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#endif
}

inline QuotientRemainder divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
#if defined(WHORLS_NO_INT128)
  return divideNormalized(high, low, divisor);
#elif defined(__x86_64__)
  // high < divisor, so the quotient fits in 64 bits and the instruction cannot trap;
  // compilers call a 128-bit division routine for the portable expression instead.
  std::uint64_t quotient, remainder;
  __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor));
  return {quotient, remainder};
#else
  const unsigned __int128 numerator = (static_cast<unsigned __int128>(high) << 64) | low;
  const auto quotient = static_cast<std::uint64_t>(numerator / divisor);
  return {quotient, static_cast<std::uint64_t>(numerator) - quotient * divisor};
#endif
}

}  // namespace whorls::wide_words
