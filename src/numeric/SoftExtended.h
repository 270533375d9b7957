#pragma once
// A binary floating-point number with a 64-bit significand, written in portable C++: the
// extended type of machines whose long double is not the x87 80-bit format. Every operation
// rounds its exact result once, to nearest with ties to even, exactly as the x87 type does
// at 64-bit precision, so the figure comes out the same on every machine.

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>

#include "numeric/BitCast.h"
#include "numeric/TrigMemo.h"
#include "numeric/WideWords.h"

// Forced inline where a compiler would otherwise call the function: a value returned in two
// registers is then stored and read back as one vector, which stalls on every call.
#if defined(__GNUC__) || defined(__clang__)
#define WHORLS_SOFT_INLINE [[gnu::always_inline]] inline
#else
#define WHORLS_SOFT_INLINE inline
#endif
// The four operators too, but for the browser: a page's drawing is over before the engine's
// optimising compiler has caught up with it, and its baseline compiler is faster over small
// functions it calls than over large ones with every operation inlined (a fresh load drew in
// about 0.8 × the time, from a wasm a third smaller; only long runs under Node are slower).
#ifdef __EMSCRIPTEN__
#define WHORLS_SOFT_OPERATOR inline
#else
#define WHORLS_SOFT_OPERATOR WHORLS_SOFT_INLINE
#endif

namespace whorls {

struct RoundedToFloat;

class SoftExtended {
 public:
  // The largest and smallest exponents of a finite non-zero value (as in the x87 format).
  // Results below the normal range are flushed to zero: the figure never comes near it.
  static constexpr int kMaxExponent = 16383;
  static constexpr int kMinExponent = -16382;

  constexpr SoftExtended() = default;   // +0
  SoftExtended(double value);           // NOLINT: exact, as widening a double is
  constexpr SoftExtended(float value);  // NOLINT: exact, as widening a float is
  template <std::integral Integer>
  SoftExtended(Integer value)  // NOLINT: exact for every 64-bit integer
      : SoftExtended(fromInteger(value < 0, magnitudeOf(value))) {}

  // significand × 2^exponent, rounded once (exact when the significand fits in 64 bits).
  static SoftExtended fromParts(bool negative, int exponent, std::uint64_t significand);
  static SoftExtended infinity(bool negative = false);
  static SoftExtended quietNaN();

  bool isZero() const { return biased() == 0; }
  bool isFinite() const { return biased() != kSpecialExponent; }
  bool isInfinite() const { return biased() == kSpecialExponent && significand_ == 0; }
  bool isNaN() const { return biased() == kSpecialExponent && significand_ != 0; }
  bool isNegative() const { return (signExponent_ & kSignBit) != 0; }  // also of zeros
  // A finite non-zero value is significand() × 2^(exponent() − 63), with the top bit of the
  // significand set.
  int exponent() const { return static_cast<int>(biased()) - kBias; }
  std::uint64_t significand() const { return significand_; }

  SoftExtended operator-() const {
    SoftExtended negated = *this;
    negated.signExponent_ ^= kSignBit;
    return negated;
  }
  SoftExtended& operator+=(SoftExtended other);
  SoftExtended& operator-=(SoftExtended other);
  SoftExtended& operator*=(SoftExtended other);
  SoftExtended& operator/=(SoftExtended other);

  friend SoftExtended operator+(SoftExtended a, SoftExtended b);
  friend SoftExtended operator*(SoftExtended a, SoftExtended b);
  friend SoftExtended operator/(SoftExtended a, SoftExtended b);
  friend bool operator==(const SoftExtended& a, const SoftExtended& b);
  friend bool operator<(const SoftExtended& a, const SoftExtended& b);
  friend SoftExtended sqrt(SoftExtended x);
  friend SoftExtended roundToIntegral(SoftExtended x);
  friend float toFloat(SoftExtended x);
  friend RoundedToFloat roundToFloat(SoftExtended x);
  friend double toDouble(SoftExtended x);
  friend std::int64_t toLong(SoftExtended x);
  friend SoftExtended sin(SoftExtended x);
  friend SoftExtended cos(SoftExtended x);
  friend SineCosine<SoftExtended> sinCos(SoftExtended x);
  friend SoftExtended atan(SoftExtended x);
  friend int compareMagnitudes(const SoftExtended& a, const SoftExtended& b);

  // The rounding step shared by every operation: (negative ? −1 : 1) × wide × 2^scale, where
  // the lowest bit of wide may stand for further non-zero bits below it.
  static SoftExtended rounded(bool negative, int scale, unsigned __int128 wide);

 private:
  static constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
  // The x87 format's sign and biased exponent: 0 for zeros, all ones for infinities (with a
  // zero significand) and NaNs.
  static constexpr int kBias = 16383;
  static constexpr std::uint64_t kSignBit = 1 << 15;
  static constexpr std::uint64_t kSpecialExponent = 0x7FFF;

  std::uint64_t biased() const { return signExponent_ & kSpecialExponent; }
  bool isNormal() const { return biased() - 1 < kSpecialExponent - 1; }
  // Top bit of the significand set, exponent within range.
  static SoftExtended normal(bool negative, int exponent, std::uint64_t significand) {
    SoftExtended value;
    value.significand_ = significand;
    value.signExponent_ =
        (std::uint64_t{negative} << 15) | static_cast<std::uint64_t>(exponent + kBias);
    return value;
  }
  static SoftExtended special(bool negative, std::uint64_t significand) {
    SoftExtended value;
    value.significand_ = significand;
    value.signExponent_ = (std::uint64_t{negative} << 15) | kSpecialExponent;
    return value;
  }

  template <std::integral Integer>
  static constexpr std::uint64_t magnitudeOf(Integer value) {
    const auto wide = static_cast<std::uint64_t>(value);
    return value < 0 ? ~wide + 1 : wide;
  }
  static SoftExtended fromInteger(bool negative, std::uint64_t magnitude) {
    if (magnitude == 0) return SoftExtended();  // an integer 0 is +0
    const int zeros = std::countl_zero(magnitude);
    return normal(negative, 63 - zeros, magnitude << zeros);
  }
  static SoftExtended zero(bool negative) {
    SoftExtended value;
    value.signExponent_ = std::uint64_t{negative} << 15;
    return value;
  }
  static SoftExtended finite(bool negative, int exponent, std::uint64_t significand) {
    if (static_cast<unsigned>(exponent - kMinExponent) >
        static_cast<unsigned>(kMaxExponent - kMinExponent)) {
      return exponent > kMaxExponent ? special(negative, 0) : zero(negative);
    }
    return normal(negative, exponent, significand);
  }
  // high:low × 2^(exponent − 63 − 64), with the top bit of high set, to 64 bits. Without a
  // branch on the data: which way a product or sum rounds is a coin toss to the predictor.
  static SoftExtended roundedNormal(bool negative, int exponent, std::uint64_t high,
                                    std::uint64_t low) {
    high += low > kTopBit - (high & 1);  // above half, or half with an odd high
    // A carry out of the top leaves 0: 2^64 is 2^63 one exponent up.
    const bool carried = high == 0;
    high |= std::uint64_t{carried} << 63;
    return finite(negative, exponent + carried, high);
  }
  static SoftExtended fromDoubleBits(std::uint64_t bits);
  static SoftExtended sumOf(SoftExtended a, SoftExtended b);
  static SoftExtended productOf(SoftExtended a, SoftExtended b);
  static SoftExtended quotientOf(SoftExtended a, SoftExtended b);
  static bool equalOrdered(SoftExtended a, SoftExtended b);
  static bool lessOrdered(SoftExtended a, SoftExtended b);
  double narrowed(int precision, int minExponent, int maxExponent) const;
  float narrowedToFloat() const;
  // Rounded to a float's 24 bits (2^24 after a carry), and that float's bits; for a value in
  // the float's normal range only.
  struct FloatRounding {
    std::uint64_t kept;
    std::uint32_t bits;
  };
  FloatRounding roundedToFloatBits() const;

  // Two whole words, without padding: a value travels in two registers, and the compilers
  // neither pack nor unpack fields (nor copy padded objects in overlapping pieces, which
  // defeats store-to-load forwarding).
  std::uint64_t significand_ = 0;
  std::uint64_t signExponent_ = 0;
};

// Namespace-scope declarations, so that expressions over values that merely convert to
// SoftExtended (stored singles, integers) find them too.
SoftExtended operator+(SoftExtended a, SoftExtended b);
SoftExtended operator*(SoftExtended a, SoftExtended b);
SoftExtended operator/(SoftExtended a, SoftExtended b);
WHORLS_SOFT_OPERATOR SoftExtended operator-(SoftExtended a, SoftExtended b) {
  return a + -b;
}

// Exact comparisons; any comparison with a NaN is false, and −0 equals +0.
int compareMagnitudes(const SoftExtended& a, const SoftExtended& b);
bool operator==(const SoftExtended& a, const SoftExtended& b);
bool operator<(const SoftExtended& a, const SoftExtended& b);
inline bool operator!=(const SoftExtended& a, const SoftExtended& b) {
  return !(a == b);
}
inline bool operator>(const SoftExtended& a, const SoftExtended& b) {
  return b < a;
}
inline bool operator<=(const SoftExtended& a, const SoftExtended& b) {
  return a < b || a == b;
}
inline bool operator>=(const SoftExtended& a, const SoftExtended& b) {
  return b < a || a == b;
}

SoftExtended sqrt(SoftExtended x);
inline SoftExtended abs(SoftExtended x) {
  return x.isNegative() ? -x : x;
}
SoftExtended roundToIntegral(SoftExtended x);  // ties to even; keeps the sign of zero
float toFloat(SoftExtended x);                 // rounded once, ties to even

// What storing a value as a float and reading it back gives, in one step: the float, and that
// float widened, exactly.
struct RoundedToFloat {
  float value;
  SoftExtended widened;
};
RoundedToFloat roundToFloat(SoftExtended x);
double toDouble(SoftExtended x);      // rounded once, ties to even
std::int64_t toLong(SoftExtended x);  // nearest, ties to even; saturates; NaN: 0

// Correctly rounded but for results that lie within about 2^-116 of a rounding boundary;
// the argument is reduced with the true pi.
SoftExtended sin(SoftExtended x);
SoftExtended cos(SoftExtended x);
SineCosine<SoftExtended> sinCos(SoftExtended x);  // both, bit for bit, from one lookup
SoftExtended atan(SoftExtended x);

inline SoftExtended& SoftExtended::operator+=(SoftExtended other) {
  return *this = *this + other;
}
inline SoftExtended& SoftExtended::operator-=(SoftExtended other) {
  return *this = *this - other;
}
inline SoftExtended& SoftExtended::operator*=(SoftExtended other) {
  return *this = *this * other;
}
inline SoftExtended& SoftExtended::operator/=(SoftExtended other) {
  return *this = *this / other;
}

// ---- The common cases, inline: both operands normal, results in range ------------------
// Each rounds exactly as the general paths in SoftExtended.cpp do; anything else (zeros,
// infinities, NaNs, far-apart exponents) goes there.

inline SoftExtended::SoftExtended(double value) {
  const auto bits = bitCast<std::uint64_t>(value);
  const unsigned biased = (bits >> 52) & 0x7FF;
  if (biased - 1 < 0x7FE) {
    significand_ = (bits << 11) | kTopBit;
    signExponent_ = ((bits >> 48) & kSignBit) | (biased - 1023 + kBias);
    return;
  }
  if ((bits << 1) == 0) {
    signExponent_ = (bits >> 48) & kSignBit;
    return;
  }
  *this = fromDoubleBits(bits);
}

constexpr SoftExtended::SoftExtended(float value) {
  const auto bits = bitCast<std::uint32_t>(value);
  const unsigned biased = (bits >> 23) & 0xFF;
  if (biased - 1 < 0xFE) {
    significand_ = (std::uint64_t{bits} << 40) | kTopBit;
    signExponent_ = ((bits >> 16) & kSignBit) | (biased - 127 + kBias);
    return;
  }
  if ((bits << 1) == 0) {
    signExponent_ = (bits >> 16) & kSignBit;
    return;
  }
  *this = SoftExtended(static_cast<double>(value));
}

WHORLS_SOFT_OPERATOR SoftExtended operator+(SoftExtended a, SoftExtended b) {
  if (!a.isNormal() || !b.isNormal()) {
    // x + 0 is x; 0 + 0 (whose sign is a rule of its own) and the rest go the general way.
    if (b.isZero() && a.isNormal()) return a;
    if (a.isZero() && b.isNormal()) return b;
    return SoftExtended::sumOf(a, b);
  }
  if (a.exponent() < b.exponent() ||
      (a.exponent() == b.exponent() && a.significand_ < b.significand_)) {
    const SoftExtended larger = b;
    b = a;
    a = larger;
  }
  const int distance = a.exponent() - b.exponent();
  if (distance > 63) {
    // Below a quarter of the larger operand's last unit the smaller one moves nothing, even
    // where a difference drops to the next binade down.
    if (distance > 65) return a;
    return SoftExtended::sumOf(a, b);
  }
  // a's significand and b's, shifted into the 128 bits high:low below it, exactly (the
  // split shift gives 0 at distance 0).
  const std::uint64_t shiftedHigh = b.significand_ >> distance;
  const std::uint64_t shiftedLow = (b.significand_ << (63 - distance)) << 1;
  std::uint64_t high, low;
  int exponent = a.exponent();
  if (a.isNegative() == b.isNegative()) {
    high = a.significand_ + shiftedHigh;
    // Carried into 2^64: one place down, keeping the lost bit.
    const std::uint64_t carried = high < shiftedHigh;
    low = (shiftedLow >> carried) | ((high << 63) & (0 - carried)) | (shiftedLow & carried);
    high = (high >> carried) | (carried << 63);
    exponent += static_cast<int>(carried);
  } else {
    low = 0 - shiftedLow;
    high = a.significand_ - shiftedHigh - (shiftedLow != 0);
    if (high == 0) {
      if (low == 0) return SoftExtended();  // x − x is +0 when rounding to nearest
      // Only operands within one place of each other cancel this far: the rest is exact.
      const int zeros = std::countl_zero(low);
      return SoftExtended::finite(a.isNegative(), exponent - 64 - zeros, low << zeros);
    }
    const int zeros = std::countl_zero(high);
    high = (high << zeros) | ((low >> 1) >> (63 - zeros));
    low <<= zeros;
    exponent -= zeros;
  }
  return SoftExtended::roundedNormal(a.isNegative(), exponent, high, low);
}

WHORLS_SOFT_OPERATOR SoftExtended operator*(SoftExtended a, SoftExtended b) {
  if (!a.isNormal() || !b.isNormal()) {
    if (a.isFinite() && b.isFinite()) return SoftExtended::zero(a.isNegative() != b.isNegative());
    return SoftExtended::productOf(a, b);
  }
  auto [high, low] = wide_words::multiply(a.significand_, b.significand_);  // in [2^126, 2^128)
  // One place up when the top bit is clear, by a shift rather than a branch.
  const std::uint64_t shift = (high >> 63) ^ 1;
  high = (high << shift) | ((low >> 63) & shift);
  low <<= shift;
  return SoftExtended::roundedNormal(a.isNegative() != b.isNegative(),
                                     a.exponent() + b.exponent() + 1 - static_cast<int>(shift),
                                     high, low);
}

WHORLS_SOFT_OPERATOR SoftExtended operator/(SoftExtended a, SoftExtended b) {
  if (!a.isNormal() || !b.isNormal()) {
    if (a.isZero() && b.isNormal()) return SoftExtended::zero(a.isNegative() != b.isNegative());
    return SoftExtended::quotientOf(a, b);
  }
  // The dividend goes 63 or 64 bits up so that the quotient has exactly 64 bits; the
  // remainder against half the divisor decides the rounding.
  const std::uint64_t divisor = b.significand_;
  const std::uint64_t shiftLess = a.significand_ >= divisor;
  // numeratorHigh < divisor, so the quotient fits in 64 bits.
  const std::uint64_t numeratorHigh = a.significand_ >> shiftLess;
  const std::uint64_t numeratorLow = (a.significand_ << 63) & (0 - shiftLess);
  const auto [quotient, remainder] = wide_words::divide(numeratorHigh, numeratorLow, divisor);
  // As the bits below the quotient: from half the divisor up the top one, anything left the
  // lowest one (beyond half both, exactly half the top one alone).
  const std::uint64_t beyondHalf = divisor - remainder;  // remainder < divisor
  const std::uint64_t low =
      (std::uint64_t{remainder >= beyondHalf} << 63) |
      static_cast<std::uint64_t>((remainder != 0) & (remainder != beyondHalf));
  return SoftExtended::roundedNormal(a.isNegative() != b.isNegative(),
                                     a.exponent() - b.exponent() - 1 + static_cast<int>(shiftLess),
                                     quotient, low);
}

inline bool operator==(const SoftExtended& a, const SoftExtended& b) {
  if (a.isNormal() && b.isNormal()) {
    return a.signExponent_ == b.signExponent_ && a.significand_ == b.significand_;
  }
  if (a.isZero() || b.isZero()) {
    if (a.isNormal() || b.isNormal()) return false;
  }
  return SoftExtended::equalOrdered(a, b);
}

inline bool operator<(const SoftExtended& a, const SoftExtended& b) {
  if (a.isNormal() && b.isNormal()) {
    if (a.isNegative() != b.isNegative()) return a.isNegative();
    if (a.exponent() == b.exponent() && a.significand_ == b.significand_) return false;
    const bool magnitudeBelow = a.exponent() < b.exponent() ||
                                (a.exponent() == b.exponent() && a.significand_ < b.significand_);
    return magnitudeBelow != a.isNegative();
  }
  // Against a zero of either sign only the other operand's sign counts.
  if (b.isZero() && a.isNormal()) return a.isNegative();
  if (a.isZero() && b.isNormal()) return !b.isNegative();
  return SoftExtended::lessOrdered(a, b);
}

inline SoftExtended roundToIntegral(SoftExtended x) {
  if (!x.isNormal() || x.exponent() >= 63) return x;
  const SoftExtended zero = SoftExtended::zero(x.isNegative());
  if (x.exponent() < -1) return zero;
  if (x.exponent() == -1) {  // a half rounds to the even 0; anything above it to 1
    if (x.significand_ == SoftExtended::kTopBit) return zero;
    return SoftExtended::normal(x.isNegative(), 0, SoftExtended::kTopBit);
  }
  const int shift = 63 - x.exponent();
  std::uint64_t whole = x.significand_ >> shift;
  const std::uint64_t rest = x.significand_ & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  whole += rest > half - (whole & 1);
  const int zeros = std::countl_zero(whole);  // whole >= 1
  return SoftExtended::normal(x.isNegative(), 63 - zeros, whole << zeros);
}

inline bool isNaN(SoftExtended x) {
  return x.isNaN();
}

inline std::int64_t toLong(SoftExtended x) {
  // From a half (exponent −1) to just below 2^63 (exponent 62), in one unsigned test on the
  // biased exponent, which also leaves out zeros, infinities and NaNs.
  if (x.biased() - (SoftExtended::kBias - 1) > 63) {
    if (x.isNaN() || x.biased() < SoftExtended::kBias - 1) return 0;  // zeros: below a quarter
    return x.isNegative() ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max();
  }
  // The shift by 63 − exponent is split in two, as it reaches 64.
  const int exponent = x.exponent();
  std::uint64_t whole = (x.significand_ >> 1) >> (62 - exponent);
  const std::uint64_t rest = x.significand_ & (~std::uint64_t{0} >> (exponent + 1));
  const std::uint64_t half = std::uint64_t{1} << (62 - exponent);
  whole += rest > half - (whole & 1);  // above half, or half with an odd whole
  // Rounding up from just below 2^63 leaves the 64-bit range.
  if (whole >> 63) {
    return x.isNegative() ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max();
  }
  const std::int64_t sign = -static_cast<std::int64_t>(x.isNegative());  // 0 or −1
  return (static_cast<std::int64_t>(whole) ^ sign) - sign;
}

// Within the normal range of float (exponent −126 to 127) the kept bits go straight into the
// format: a carry out of the significand moves into the exponent field, up to infinity past
// the largest float.
inline SoftExtended::FloatRounding SoftExtended::roundedToFloatBits() const {
  std::uint64_t kept = significand_ >> 40;
  const std::uint64_t rest = significand_ & ((std::uint64_t{1} << 40) - 1);
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 39;
  kept += rest > kHalf - (kept & 1);
  const auto bits =
      (static_cast<std::uint32_t>(isNegative()) << 31) |
      ((static_cast<std::uint32_t>(exponent() + 126) << 23) + static_cast<std::uint32_t>(kept));
  return {kept, bits};
}

inline float toFloat(SoftExtended x) {
  // One unsigned test on the biased exponent, which leaves out zeros, infinities and NaNs too.
  if (x.biased() - (SoftExtended::kBias - 126) <= 253) {
    return bitCast<float>(x.roundedToFloatBits().bits);
  }
  if (x.isZero()) return x.isNegative() ? -0.0f : 0.0f;
  return x.narrowedToFloat();
}

WHORLS_SOFT_INLINE RoundedToFloat roundToFloat(SoftExtended x) {
  // Up to the exponent below the largest float's, where a carry still leaves a finite float;
  // the rest (zeros, the edges of the range, infinities, NaNs) goes through the float.
  if (x.biased() - (SoftExtended::kBias - 126) <= 252) {
    const SoftExtended::FloatRounding rounding = x.roundedToFloatBits();
    // Rounded up to 2^24: the next binade's lowest value.
    const std::uint64_t carried = rounding.kept >> 24;
    SoftExtended widened;
    widened.significand_ = rounding.kept << (40 - carried);
    widened.signExponent_ = x.signExponent_ + carried;
    return {bitCast<float>(rounding.bits), widened};
  }
  const float value = toFloat(x);
  return {value, SoftExtended(value)};
}

inline double toDouble(SoftExtended x) {
  if (x.biased() - (SoftExtended::kBias - 1022) <= 2045) {
    std::uint64_t kept = x.significand_ >> 11;
    const std::uint64_t rest = x.significand_ & 0x7FF;
    kept += rest > 0x400 - (kept & 1);
    const auto bits = (static_cast<std::uint64_t>(x.isNegative()) << 63) |
                      ((static_cast<std::uint64_t>(x.exponent() + 1022) << 52) + kept);
    return bitCast<double>(bits);
  }
  return x.narrowed(53, -1022, 1023);
}

}  // namespace whorls
