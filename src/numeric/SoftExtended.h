#pragma once
// A binary floating-point number with a 64-bit significand, written in portable C++: the
// extended type of machines whose long double is not the x87 80-bit format. Every operation
// rounds its exact result once, to nearest with ties to even, exactly as the x87 type does
// at 64-bit precision, so the figure comes out the same on every machine.

#include <concepts>
#include <cstdint>

namespace whorls {

class SoftExtended {
 public:
  // The largest and smallest exponents of a finite non-zero value (as in the x87 format).
  // Results below the normal range are flushed to zero: the figure never comes near it.
  static constexpr int kMaxExponent = 16383;
  static constexpr int kMinExponent = -16382;

  constexpr SoftExtended() = default;  // +0
  SoftExtended(double value);          // NOLINT: exact, as widening a double is
  SoftExtended(float value) : SoftExtended(static_cast<double>(value)) {}  // NOLINT
  template <std::integral Integer>
  SoftExtended(Integer value)  // NOLINT: exact for every 64-bit integer
      : SoftExtended(fromInteger(value < 0, magnitudeOf(value))) {}

  // significand × 2^exponent, rounded once (exact when the significand fits in 64 bits).
  static SoftExtended fromParts(bool negative, int exponent, std::uint64_t significand);
  static SoftExtended infinity(bool negative = false);
  static SoftExtended quietNaN();

  bool isZero() const { return kind_ == Kind::Zero; }
  bool isFinite() const { return kind_ == Kind::Zero || kind_ == Kind::Finite; }
  bool isInfinite() const { return kind_ == Kind::Infinite; }
  bool isNaN() const { return kind_ == Kind::NaN; }
  bool isNegative() const { return negative_; }  // the sign bit, also of zeros
  // A finite non-zero value is significand() × 2^(exponent() − 63), with the top bit of the
  // significand set.
  int exponent() const { return exponent_; }
  std::uint64_t significand() const { return significand_; }

  SoftExtended operator-() const {
    SoftExtended negated = *this;
    negated.negative_ = !negated.negative_;
    return negated;
  }
  SoftExtended& operator+=(SoftExtended other);
  SoftExtended& operator-=(SoftExtended other);
  SoftExtended& operator*=(SoftExtended other);
  SoftExtended& operator/=(SoftExtended other);

  friend SoftExtended operator+(SoftExtended a, SoftExtended b);
  friend SoftExtended operator*(SoftExtended a, SoftExtended b);
  friend SoftExtended operator/(SoftExtended a, SoftExtended b);
  friend SoftExtended sqrt(SoftExtended x);
  friend SoftExtended roundToIntegral(SoftExtended x);
  friend float toFloat(SoftExtended x);
  friend double toDouble(SoftExtended x);
  friend long toLong(SoftExtended x);
  friend SoftExtended sin(SoftExtended x);
  friend SoftExtended cos(SoftExtended x);
  friend SoftExtended atan(SoftExtended x);
  friend int compareMagnitudes(const SoftExtended& a, const SoftExtended& b);

  // The rounding step shared by every operation: (negative ? −1 : 1) × wide × 2^scale, where
  // the lowest bit of wide may stand for further non-zero bits below it.
  static SoftExtended rounded(bool negative, int scale, unsigned __int128 wide);

 private:
  enum class Kind : std::uint8_t { Zero, Finite, Infinite, NaN };

  template <std::integral Integer>
  static constexpr std::uint64_t magnitudeOf(Integer value) {
    const auto wide = static_cast<std::uint64_t>(value);
    return value < 0 ? ~wide + 1 : wide;
  }
  static SoftExtended fromInteger(bool negative, std::uint64_t magnitude);
  static SoftExtended finite(bool negative, int exponent, std::uint64_t significand);
  double narrowed(int precision, int minExponent, int maxExponent) const;

  std::uint64_t significand_ = 0;
  std::int32_t exponent_ = 0;
  Kind kind_ = Kind::Zero;
  bool negative_ = false;
};

// Namespace-scope declarations, so that expressions over values that merely convert to
// SoftExtended (stored singles, integers) find them too.
SoftExtended operator+(SoftExtended a, SoftExtended b);
SoftExtended operator*(SoftExtended a, SoftExtended b);
SoftExtended operator/(SoftExtended a, SoftExtended b);
inline SoftExtended operator-(SoftExtended a, SoftExtended b) {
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
double toDouble(SoftExtended x);               // rounded once, ties to even
long toLong(SoftExtended x);                   // nearest, ties to even

// Correctly rounded but for results that lie within about 2^-120 of a rounding boundary;
// the argument is reduced with the true pi.
SoftExtended sin(SoftExtended x);
SoftExtended cos(SoftExtended x);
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

}  // namespace whorls
