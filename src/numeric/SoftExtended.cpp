#include "numeric/SoftExtended.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "numeric/BitCast.h"
#include "numeric/SoftExtendedTables.h"
#include "numeric/TrigMemo.h"

namespace whorls {

namespace {

using u128 = unsigned __int128;
using s128 = __int128;

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

int leadingBit(u128 value) {  // value != 0
  const auto high = static_cast<std::uint64_t>(value >> 64);
  return high ? 127 - std::countl_zero(high)
              : 63 - std::countl_zero(static_cast<std::uint64_t>(value));
}

// The 64 by 64 bit products of the kernels, in words where the machine lacks the instruction.
WHORLS_SOFT_INLINE u128 wideProduct(std::uint64_t a, std::uint64_t b) {
  const wide_words::Words words = wide_words::multiply(a, b);
  return (u128(words.high) << 64) | words.low;
}

// a × b as a 256-bit number.
struct Wide256 {
  u128 high, low;
};
WHORLS_SOFT_INLINE Wide256 multiply(u128 a, u128 b) {
  const auto a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  const auto b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
  const u128 low = wideProduct(a0, b0), cross1 = wideProduct(a0, b1), cross2 = wideProduct(a1, b0);
  const u128 high = wideProduct(a1, b1);
  const u128 middle =
      (low >> 64) + static_cast<std::uint64_t>(cross1) + static_cast<std::uint64_t>(cross2);
  return {high + (cross1 >> 64) + (cross2 >> 64) + (middle >> 64),
          (middle << 64) | static_cast<std::uint64_t>(low)};
}

// ---- Fixed point for the function kernels: a signed value × 2^126 ----------------------

constexpr int kFixedBits = 126;
constexpr s128 kFixedOne = s128(1) << kFixedBits;

constexpr s128 fixedFrom(const soft_tables::FixedWords& words) {
  return static_cast<s128>((u128(words.high) << 64) | words.low);
}

// The product of two magnitudes below 2, truncated.
WHORLS_SOFT_INLINE u128 mulMagnitudes(u128 a, u128 b) {
  const Wide256 product = multiply(a, b);
  return (product.high << (128 - kFixedBits)) | (product.low >> kFixedBits);
}

// The product, truncated towards zero; both factors below 2 in magnitude. The signs go by
// masks rather than by branches, which the data would decide.
WHORLS_SOFT_INLINE s128 mul(s128 a, s128 b) {
  const s128 signA = a >> 127, signB = b >> 127;  // 0 or −1
  const s128 sign = signA ^ signB;
  const auto magnitude =
      static_cast<s128>(mulMagnitudes(u128((a ^ signA) - signA), u128((b ^ signB) - signB)));
  return (magnitude ^ sign) - sign;
}

s128 coefficient(int n) {  // 1/n!
  return fixedFrom(soft_tables::kInverseFactorial[n]);
}

// Horner's rule for c0 − u(c1 − u(c2 − ...)) with u >= 0 so small that every partial sum
// stays positive: the products are then of magnitudes, and the same as `mul` gives.
WHORLS_SOFT_INLINE s128 alternatingSeries(s128 u, int first, int last) {
  const auto magnitude = static_cast<u128>(u);
  auto sum = static_cast<u128>(coefficient(last));
  for (int n = last - 2; n >= first; n -= 2)
    sum = static_cast<u128>(coefficient(n)) - mulMagnitudes(magnitude, sum);
  return static_cast<s128>(sum);
}

// sin(y)/y and cos(y) by their Taylor series in y², for |y| <= 1/128, where the 14th power
// contributes less than 2^-133.
constexpr int kLastSinePower = 13;
s128 sineOverArgument(s128 y2) {
  return alternatingSeries(y2, 1, kLastSinePower);
}
s128 cosine(s128 y2) {
  return alternatingSeries(y2, 0, kLastSinePower - 1);
}

// atan(z)/z by its series in z², for |z| <= 1/64: the 23rd power is below 2^-128.
constexpr int kLastAtanPower = 23;
struct OddReciprocals {
  std::array<s128, kLastAtanPower + 1> values{};
  constexpr OddReciprocals() {
    for (int n = 1; n <= kLastAtanPower; n += 2)
      values[n] = (kFixedOne + n / 2) / n;
  }
};
constexpr OddReciprocals kOddReciprocals;
s128 atanOverArgument(s128 z2) {
  s128 sum = kOddReciprocals.values[kLastAtanPower];
  for (int n = kLastAtanPower - 2; n >= 1; n -= 2)
    sum = kOddReciprocals.values[n] - mul(z2, sum);
  return sum;
}

// A positive magnitude with 128 significant bits: mantissa × 2^scale, top bit set.
struct WideMagnitude {
  u128 mantissa;
  int scale;
};

// value² × 2^126, truncated (0 when it falls below the fixed point's resolution).
s128 fixedSquare(const WideMagnitude& value) {
  const Wide256 square = multiply(value.mantissa, value.mantissa);
  // The value is below 1, so its mantissa's square is shifted down by more than 128 bits.
  const int shift = -(2 * value.scale + kFixedBits);
  return shift >= 256 ? 0 : static_cast<s128>(square.high >> (shift - 128));
}

// value × factor (a fixed-point number near 1), rounded once to the result.
SoftExtended scaledResult(bool negative, const WideMagnitude& value, s128 factor) {
  const Wide256 product = multiply(value.mantissa, static_cast<u128>(factor));
  return SoftExtended::rounded(negative, value.scale - kFixedBits + 128,
                               product.high | (product.low != 0));
}

SoftExtended fixedResult(s128 value) {
  if (value == 0) return SoftExtended();
  return SoftExtended::rounded(value < 0, -kFixedBits, value < 0 ? u128(-value) : u128(value));
}

// ---- Argument reduction by the true pi --------------------------------------------------

// The 64 bits of 2/pi that start at bit `position` after the binary point (1 = the first).
std::uint64_t twoOverPiBits(int position) {
  constexpr int kWords = std::size(soft_tables::kTwoOverPi);
  const int word = (position - 1) / 64, offset = (position - 1) % 64;
  auto at = [](int index) { return index < kWords ? soft_tables::kTwoOverPi[index] : 0; };
  return offset == 0 ? at(word) : (at(word) << offset) | (at(word + 1) >> (64 - offset));
}

// A 320-bit number in five 64-bit words, least significant first.
using Words320 = std::array<std::uint64_t, 5>;

// Bits [low, low + 128) of `number`, with zeros outside it.
u128 bitsAt(const Words320& number, int low) {
  auto word = [&](int index) -> std::uint64_t {
    return index >= 0 && index < 5 ? number[index] : 0;
  };
  auto chunk = [&](int start) -> std::uint64_t {  // bits [start, start + 64)
    const int index = start >= 0 ? start / 64 : -((-start + 63) / 64);
    const int offset = start - index * 64;
    return offset == 0 ? word(index) : (word(index) >> offset) | (word(index + 1) << (64 - offset));
  };
  return (u128(chunk(low + 64)) << 64) | chunk(low);
}

struct Reduced {
  unsigned quadrant;  // the multiple of pi/2 taken off, modulo 4
  bool negative;      // the sign of the remainder y
  WideMagnitude magnitude;
};

// |x| = quadrant × pi/2 + y with |y| <= pi/4, for |x| >= pi/4. The product of x with a
// 256-bit window of 2/pi that starts just above x's units keeps every bit that matters
// modulo 4 and leaves some 190 correct bits of the remainder, even where x lies close to
// a multiple of pi/2.
Reduced reduce(const SoftExtended& x) {
  const std::uint64_t m = x.significand();
  const int q = x.exponent() - 63;  // |x| = m × 2^q
  const int first = std::max(1, q - 1);
  std::array<std::uint64_t, 4> window{};  // least significant first
  for (int i = 0; i < 4; ++i)
    window[3 - i] = twoOverPiBits(first + 64 * i);

  Words320 product{};
  u128 high = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 part = wideProduct(m, window[i]) + high;
    product[i] = static_cast<std::uint64_t>(part);
    high = part >> 64;
  }
  product[4] = static_cast<std::uint64_t>(high);
  const int fractionBits = first + 255 - q;  // |x| × 2/pi = product × 2^-fractionBits

  auto bit = [&](int index) -> unsigned {
    if (index < 0 || index >= 320) return 0;
    return (product[index / 64] >> (index % 64)) & 1;
  };
  Reduced reduced{};
  reduced.quadrant = bit(fractionBits) | (bit(fractionBits + 1) << 1);
  // Keep only the fraction; from a half upwards it is 1 − fraction below the next multiple.
  Words320 fraction = product;
  auto keepFractionBits = [&] {
    for (int i = 0; i < 5; ++i) {
      const int low = i * 64;
      if (low >= fractionBits) {
        fraction[i] = 0;
      } else if (low + 64 > fractionBits) {
        fraction[i] &= (std::uint64_t{1} << (fractionBits - low)) - 1;
      }
    }
  };
  keepFractionBits();
  if (bit(fractionBits - 1)) {
    reduced.negative = true;
    ++reduced.quadrant;
    std::uint64_t carry = 1;  // two's complement: invert and add 1
    for (int i = 0; i < 5; ++i) {
      fraction[i] = ~fraction[i] + carry;
      carry = (carry && fraction[i] == 0) ? 1 : 0;
    }
    keepFractionBits();
  }
  reduced.quadrant &= 3;

  int top = -1;
  for (int i = 4; i >= 0 && top < 0; --i) {
    if (fraction[i]) top = i * 64 + 63 - std::countl_zero(fraction[i]);
  }
  // A representable non-zero x is never a multiple of pi/2.
  if (top < 0) top = 0;
  const u128 turns = bitsAt(fraction, top - 127);  // |r| = turns × 2^(top − 127 − fractionBits)

  const Wide256 angle = multiply(turns, static_cast<u128>(fixedFrom(soft_tables::kHalfPi)));
  const int normalize = 127 - leadingBit(angle.high);
  const u128 mantissa =
      normalize ? (angle.high << normalize) | (angle.low >> (128 - normalize)) : angle.high;
  reduced.magnitude = {mantissa, top - 127 - fractionBits - kFixedBits + 128 - normalize};
  return reduced;
}

// 0xC90FDAA22168C234C4C6... is the significand of pi/4.
bool belowQuarterPi(const SoftExtended& x) {
  return x.exponent() < -1 || (x.exponent() == -1 && x.significand() <= 0xC90FDAA22168C234ULL);
}

WideMagnitude wideMagnitude(const SoftExtended& x) {
  return {u128(x.significand()) << 64, x.exponent() - 127};
}

// sin y and cos y for y <= pi/4 (`negative` is the sign of y): near 0 by the series, which
// keep the relative precision of a tiny y; elsewhere from the nearest multiple c of 1/64,
// sin(c + d) = sin c cos d + cos c sin d and cos(c + d) = cos c cos d − sin c sin d, where
// |d| <= 1/128 and the results are at least 1/128.
SineCosine<SoftExtended> sineAndCosineOfReduced(bool negative, const WideMagnitude& y) {
  constexpr int kStepBits = 6;
  // y < 1, so its 128-bit mantissa lies at least two places below the fixed point's.
  const int shift = -(y.scale + kFixedBits);
  const s128 fixed = shift >= 128 ? 0 : static_cast<s128>(y.mantissa >> shift);
  const auto step = static_cast<int>((fixed + (s128(1) << (kFixedBits - kStepBits - 1))) >>
                                     (kFixedBits - kStepBits));
  if (step == 0) {
    const s128 y2 = fixedSquare(y);
    return {scaledResult(negative, y, sineOverArgument(y2)), fixedResult(cosine(y2))};
  }
  const s128 d = fixed - (s128(step) << (kFixedBits - kStepBits));
  const s128 d2 = mul(d, d);
  const s128 sineOfD = mul(d, sineOverArgument(d2)), cosineOfD = cosine(d2);
  const s128 sineOfC = fixedFrom(soft_tables::kSineCosineOf64ths[step].sine);
  const s128 cosineOfC = fixedFrom(soft_tables::kSineCosineOf64ths[step].cosine);
  const s128 sine = mul(sineOfC, cosineOfD) + mul(cosineOfC, sineOfD);
  return {fixedResult(negative ? -sine : sine),
          fixedResult(mul(cosineOfC, cosineOfD) - mul(sineOfC, sineOfD))};
}

// Both from one reduction.
SineCosine<SoftExtended> sineAndCosine(SoftExtended x) {
  if (!x.isFinite()) return {SoftExtended::quietNaN(), SoftExtended::quietNaN()};
  if (x.isZero()) return {x, SoftExtended(1)};
  const bool negative = x.isNegative();
  if (belowQuarterPi(x)) return sineAndCosineOfReduced(negative, wideMagnitude(x));
  const Reduced r = reduce(x);
  const SineCosine<SoftExtended> ofY = sineAndCosineOfReduced(r.negative, r.magnitude);
  // sin(q·pi/2 + y) and cos(q·pi/2 + y) = sin((q + 1)·pi/2 + y) turn into ±sin y or ±cos y.
  auto inQuadrant = [&](unsigned quadrant) {
    const SoftExtended value = (quadrant & 1) ? ofY.cosine : ofY.sine;
    return quadrant >= 2 ? -value : value;
  };
  const SoftExtended sine = inQuadrant(r.quadrant);
  return {negative ? -sine : sine, inQuadrant((r.quadrant + 1) & 3)};
}

// 1/d for a fixed-point d in [1, 2): a double's estimate, then two Newton steps.
s128 reciprocal(s128 d) {
  const double estimate = 1.0 / std::ldexp(static_cast<double>(d), -kFixedBits);
  s128 r = static_cast<s128>(std::ldexp(estimate, kFixedBits));
  for (int i = 0; i < 2; ++i)
    r = mul(r, kFixedOne + (kFixedOne - mul(d, r)));
  return r;
}

// atan(u) for a fixed-point u in [1/64, 1]: atan(c) + atan((u − c)/(1 + uc)) with c the
// nearest multiple of 1/32, which leaves |z| <= 1/64.
s128 atanFixed(s128 u) {
  const int j = static_cast<int>((u + (kFixedOne >> 6)) >> (kFixedBits - 5));
  const s128 c = s128(j) << (kFixedBits - 5);
  // At u = 1 the divisor 1 + uc would be 2, which the fixed point cannot hold; z is 0 there.
  if (u == c) return fixedFrom(soft_tables::kAtanOf32nds[j]);
  const s128 z = mul(u - c, reciprocal(kFixedOne + mul(u, c)));
  return fixedFrom(soft_tables::kAtanOf32nds[j]) + mul(z, atanOverArgument(mul(z, z)));
}

}  // namespace

// ---- Construction and rounding ----------------------------------------------------------

SoftExtended SoftExtended::rounded(bool negative, int scale, u128 wide) {
  if (wide == 0) return finite(negative, kMinExponent - 1, 0);
  const int lead = leadingBit(wide);
  int exponent = scale + lead;
  std::uint64_t significand;
  if (lead <= 63) {
    significand = static_cast<std::uint64_t>(wide) << (63 - lead);
  } else {
    const int shift = lead - 63;
    significand = static_cast<std::uint64_t>(wide >> shift);
    const u128 rest = wide & ((u128(1) << shift) - 1);
    const u128 half = u128(1) << (shift - 1);
    // Without a branch: which way a kernel's result rounds is a coin toss to the predictor.
    significand += rest > half - (significand & 1);  // above half, or half with an odd one
    const bool carried = significand == 0;           // 2^64 is 2^63 one exponent up
    significand |= std::uint64_t{carried} << 63;
    exponent += static_cast<int>(carried);
  }
  return finite(negative, exponent, significand);
}

SoftExtended SoftExtended::fromParts(bool negative, int exponent, std::uint64_t significand) {
  if (significand == 0) return finite(negative, kMinExponent - 1, 0);
  return rounded(negative, exponent, significand);
}

SoftExtended SoftExtended::infinity(bool negative) {
  return special(negative, 0);
}

// The x87 format's quiet NaN: the top two bits of the significand set.
constexpr std::uint64_t kQuietNaNSignificand = kTopBit | (kTopBit >> 1);

SoftExtended SoftExtended::quietNaN() {
  return special(false, kQuietNaNSignificand);
}

SoftExtended SoftExtended::fromDoubleBits(std::uint64_t bits) {
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return special(negative, fraction ? kQuietNaNSignificand : 0);
  if (biased == 0 && fraction == 0) return zero(negative);
  int exponent = biased - 1023;
  if (biased == 0) {  // subnormal: fraction × 2^-1074
    const int lead = 63 - std::countl_zero(fraction);
    exponent = lead - 1074;
    fraction <<= 52 - lead;
  } else {
    fraction |= std::uint64_t{1} << 52;
  }
  return normal(negative, exponent, fraction << 11);
}

// ---- Arithmetic -------------------------------------------------------------------------

int compareMagnitudes(const SoftExtended& a, const SoftExtended& b) {
  if (a.isZero() || b.isZero()) return a.isZero() ? (b.isZero() ? 0 : -1) : 1;
  if (a.isInfinite() || b.isInfinite()) {
    return a.isInfinite() ? (b.isInfinite() ? 0 : 1) : -1;
  }
  if (a.exponent() != b.exponent()) return a.exponent() < b.exponent() ? -1 : 1;
  if (a.significand_ != b.significand_) return a.significand_ < b.significand_ ? -1 : 1;
  return 0;
}

SoftExtended SoftExtended::sumOf(SoftExtended a, SoftExtended b) {
  if (a.isNaN() || b.isNaN()) return SoftExtended::quietNaN();
  if (a.isInfinite() || b.isInfinite()) {
    if (a.isInfinite() && b.isInfinite() && a.isNegative() != b.isNegative()) {
      return SoftExtended::quietNaN();
    }
    return a.isInfinite() ? a : b;
  }
  if (b.isZero()) {
    if (a.isZero()) return zero(a.isNegative() && b.isNegative());
    return a;
  }
  if (a.isZero()) return b;
  if (compareMagnitudes(a, b) < 0) std::swap(a, b);
  // Both significands go 62 bits up in 128, so the smaller one's lost bits can be folded
  // into one sticky bit well below the rounding position.
  const int distance = a.exponent() - b.exponent();
  const u128 wa = u128(a.significand_) << 62;
  u128 wb = u128(b.significand_) << 62;
  if (distance >= 126) {
    wb = 1;
  } else if (distance > 0) {
    const bool lost = (wb & ((u128(1) << distance) - 1)) != 0;
    wb = (wb >> distance) | u128(lost);
  }
  const int scale = a.exponent() - 63 - 62;
  if (a.isNegative() == b.isNegative())
    return SoftExtended::rounded(a.isNegative(), scale, wa + wb);
  const u128 difference = wa - wb;
  if (difference == 0) return SoftExtended();  // x − x is +0 when rounding to nearest
  return SoftExtended::rounded(a.isNegative(), scale, difference);
}

SoftExtended SoftExtended::productOf(SoftExtended a, SoftExtended b) {
  const bool negative = a.isNegative() != b.isNegative();
  if (a.isNaN() || b.isNaN()) return SoftExtended::quietNaN();
  if (a.isInfinite() || b.isInfinite()) {
    if (a.isZero() || b.isZero()) return SoftExtended::quietNaN();
    return SoftExtended::infinity(negative);
  }
  if (a.isZero() || b.isZero()) {
    return zero(negative);
  }
  return SoftExtended::rounded(negative, a.exponent() + b.exponent() - 126,
                               u128(a.significand_) * b.significand_);
}

SoftExtended SoftExtended::quotientOf(SoftExtended a, SoftExtended b) {
  const bool negative = a.isNegative() != b.isNegative();
  if (a.isNaN() || b.isNaN()) return SoftExtended::quietNaN();
  if (a.isInfinite())
    return b.isInfinite() ? SoftExtended::quietNaN() : SoftExtended::infinity(negative);
  if (b.isZero()) return a.isZero() ? SoftExtended::quietNaN() : SoftExtended::infinity(negative);
  if (a.isZero() || b.isInfinite()) {
    return zero(negative);
  }
  // Two steps of long division give the quotient's 64 or 65 bits, three more, and whether
  // anything remains.
  const u128 numerator = u128(a.significand_) << 64;
  const u128 first = numerator / b.significand_;
  const u128 remainder = numerator % b.significand_;
  const u128 second = (remainder << 64) / b.significand_;
  const bool rest = ((remainder << 64) % b.significand_) != 0 || (second & ((u128(1) << 61) - 1));
  const u128 wide = (first << 3) | (second >> 61) | u128(rest);
  return SoftExtended::rounded(negative, a.exponent() - b.exponent() - 67, wide);
}

bool SoftExtended::equalOrdered(SoftExtended a, SoftExtended b) {
  if (a.isNaN() || b.isNaN()) return false;
  if (a.isZero() && b.isZero()) return true;
  return a.isNegative() == b.isNegative() && compareMagnitudes(a, b) == 0;
}

bool SoftExtended::lessOrdered(SoftExtended a, SoftExtended b) {
  if (a.isNaN() || b.isNaN()) return false;
  if (a.isZero() && b.isZero()) return false;
  const bool aNegative = a.isNegative() && !a.isZero();
  const bool bNegative = b.isNegative() && !b.isZero();
  if (aNegative != bNegative) return aNegative;
  const int order = compareMagnitudes(a, b);
  return aNegative ? order > 0 : order < 0;
}

SoftExtended sqrt(SoftExtended x) {
  if (x.isNaN() || x.isZero()) return x;
  if (x.isNegative()) return SoftExtended::quietNaN();
  if (x.isInfinite()) return x;
  // x = n × 2^(2k) with n of 127 or 128 bits, so that the root has 64 bits.
  const int shift = ((x.exponent() - 63 - 63) % 2 == 0) ? 63 : 64;
  const u128 n = u128(x.significand_) << shift;
  const int halfScale = (x.exponent() - 63 - shift) / 2;
  // A double's estimate, one Newton step in integers, then at most a unit either way.
  double estimate = std::sqrt(std::ldexp(static_cast<double>(n), -64));
  u128 root = static_cast<u128>(std::ldexp(estimate, 32));
  if (root >> 64) root = ~std::uint64_t{0};
  root = (root + n / root) / 2;
  if (root >> 64) root = ~std::uint64_t{0};
  while (root * root > n)
    --root;
  while (root < ~std::uint64_t{0} && (root + 1) * (root + 1) <= n)
    ++root;
  const u128 remainder = n - root * root;
  // The root is never a half-way case: (r + 1/2)² is not an integer.
  const unsigned roundBit = remainder > root ? 1 : 0;
  const u128 wide = (root << 2) | (roundBit << 1) | u128(remainder != 0);
  return SoftExtended::rounded(false, halfScale - 2, wide);
}

double SoftExtended::narrowed(int precision, int minExponent, int maxExponent) const {
  const double sign = isNegative() ? -1.0 : 1.0;
  if (isNaN()) return std::numeric_limits<double>::quiet_NaN();
  if (isInfinite() || exponent() > maxExponent) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (isZero()) return sign * 0.0;
  // Below the normal range the target has fewer significant bits.
  const int bits = exponent() >= minExponent ? precision : precision - (minExponent - exponent());
  const int lowestExponent = minExponent - precision + 1;  // of the smallest subnormal
  if (bits <= 0) {
    // Exactly half the smallest subnormal rounds to the even 0; more than half rounds up.
    const bool up = bits == 0 && significand_ != kTopBit;
    return sign * (up ? std::ldexp(1.0, lowestExponent) : 0.0);
  }
  const int shift = 64 - bits;
  std::uint64_t kept = significand_ >> shift;
  const std::uint64_t rest = significand_ & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (kept & 1))) ++kept;
  // kept has at most `bits` + 1 bits, so this is exact (or overflows to infinity).
  return sign * std::ldexp(static_cast<double>(kept), exponent() - bits + 1);
}

float SoftExtended::narrowedToFloat() const {
  constexpr int kMax = std::numeric_limits<float>::max_exponent - 1;
  const double narrowed = this->narrowed(std::numeric_limits<float>::digits,
                                         std::numeric_limits<float>::min_exponent - 1, kMax);
  // Rounding up past the largest float gives 2^128, which is no float.
  if (std::isfinite(narrowed) && std::fabs(narrowed) > std::numeric_limits<float>::max()) {
    return narrowed < 0 ? -std::numeric_limits<float>::infinity()
                        : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(narrowed);
}

// ---- Sine, cosine, arctangent -----------------------------------------------------------

namespace {

using Memo = TrigMemo<SoftExtended>;

// `x` is read only when its pair is computed: the key comes in registers, and the value is
// not loaded back whole from where the caller has just stored it in two halves.
const Memo::Pair& trigPairOf(const SoftExtended& x, Memo::Key key) {
  thread_local Memo memo;
  return memo.of(x, key, [](const SoftExtended& angle) { return sineAndCosine(angle); });
}

}  // namespace

// Remembered for every argument met (see TrigMemo.h), keyed on the value's two words.
SoftExtended sin(SoftExtended x) {
  return trigPairOf(x, {x.significand_, static_cast<std::uint32_t>(x.signExponent_)}).sine;
}

SoftExtended cos(SoftExtended x) {
  return trigPairOf(x, {x.significand_, static_cast<std::uint32_t>(x.signExponent_)}).cosine;
}

SineCosine<SoftExtended> sinCos(SoftExtended x) {
  return trigPairOf(x, {x.significand_, static_cast<std::uint32_t>(x.signExponent_)});
}

SoftExtended atan(SoftExtended x) {
  if (x.isNaN() || x.isZero()) return x;
  const bool negative = x.isNegative();
  const s128 halfPi = fixedFrom(soft_tables::kHalfPi);
  if (x.isInfinite()) return fixedResult(negative ? -halfPi : halfPi);
  if (x.exponent() < -6) {  // |x| < 1/64: atan(x) = x × (1 − x²/3 + ...)
    const WideMagnitude u = wideMagnitude(x);
    return scaledResult(negative, u, atanOverArgument(fixedSquare(u)));
  }
  s128 angle;
  if (x.exponent() < 0 || (x.exponent() == 0 && x.significand_ == kTopBit)) {
    angle = atanFixed(static_cast<s128>(u128(x.significand_) << (kFixedBits - 63 + x.exponent())));
  } else {
    // atan(x) = pi/2 − atan(1/x); 1/x from 2^190 / significand by two steps of division.
    const u128 high = (u128(1) << 126) / x.significand_;
    const u128 remainder = (u128(1) << 126) % x.significand_;
    const u128 quotient = (high << 64) | ((remainder << 64) / x.significand_);
    const int shift = 190 - kFixedBits + x.exponent() - 63;  // 1/x = quotient × 2^-(190 − q)
    const s128 inverse = shift >= 128 ? 0 : static_cast<s128>(quotient >> shift);
    angle =
        halfPi - (inverse < (kFixedOne >> 6) ? mul(inverse, atanOverArgument(mul(inverse, inverse)))
                                             : atanFixed(inverse));
  }
  return fixedResult(negative ? -angle : angle);
}

}  // namespace whorls
