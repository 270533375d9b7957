#pragma once
// Independent references for the portable extended type: GNU MPFR at a 64-bit precision,
// rounding to nearest with ties to even, which gives the correctly rounded result of every
// operation and function; and, where the compiler has it, the x87 long double.

#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "numeric/SoftExtended.h"

namespace whorls::testing {

// "+0x8000000000000000p-63" style: the sign, the significand with its top bit set and the
// exponent of its lowest bit, so that a failure shows the bits.
inline std::string describe(const SoftExtended& x) {
  if (x.isNaN()) return "nan";
  const char* sign = x.isNegative() ? "-" : "+";
  if (x.isInfinite()) return std::string(sign) + "inf";
  if (x.isZero()) return std::string(sign) + "0";
  char text[64];
  std::snprintf(text, sizeof text, "%s0x%016llxp%d", sign,
                static_cast<unsigned long long>(x.significand()), x.exponent() - 63);
  return text;
}

// An MPFR number of 64-bit precision that frees itself.
class Mpfr64 {
 public:
  Mpfr64() { mpfr_init2(value_, 64); }
  explicit Mpfr64(const SoftExtended& x) : Mpfr64() {
    if (x.isNaN()) {
      mpfr_set_nan(value_);
    } else if (x.isInfinite()) {
      mpfr_set_inf(value_, x.isNegative() ? -1 : 1);
    } else if (x.isZero()) {
      mpfr_set_zero(value_, x.isNegative() ? -1 : 1);
    } else {
      mpfr_set_uj_2exp(value_, x.significand(), x.exponent() - 63, MPFR_RNDN);
      if (x.isNegative()) mpfr_neg(value_, value_, MPFR_RNDN);
    }
  }
  Mpfr64(const Mpfr64&) = delete;
  Mpfr64& operator=(const Mpfr64&) = delete;
  ~Mpfr64() { mpfr_clear(value_); }

  mpfr_ptr get() { return value_; }
  mpfr_srcptr get() const { return value_; }

  // Exact: the value already has 64 bits at most.
  SoftExtended toSoft() const {
    if (mpfr_nan_p(value_)) return SoftExtended::quietNaN();
    const bool negative = mpfr_signbit(value_) != 0;
    if (mpfr_inf_p(value_)) return SoftExtended::infinity(negative);
    if (mpfr_zero_p(value_)) return negative ? -SoftExtended() : SoftExtended();
    const mpfr_exp_t exponent = mpfr_get_exp(value_);  // value = 0.1... × 2^exponent
    Mpfr64 scaled;
    mpfr_abs(scaled.get(), value_, MPFR_RNDN);
    mpfr_mul_2si(scaled.get(), scaled.get(), 64 - exponent, MPFR_RNDN);
    const std::uint64_t significand = mpfr_get_uj(scaled.get(), MPFR_RNDN);
    return SoftExtended::fromParts(negative, static_cast<int>(exponent) - 64, significand);
  }

 private:
  mpfr_t value_;
};

// The correctly rounded 64-bit results.
using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using MpfrBinary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);
inline SoftExtended reference(MpfrUnary function, const SoftExtended& x) {
  Mpfr64 in(x), out;
  function(out.get(), in.get(), MPFR_RNDN);
  return out.toSoft();
}
inline SoftExtended reference(MpfrBinary function, const SoftExtended& a, const SoftExtended& b) {
  Mpfr64 left(a), right(b), out;
  function(out.get(), left.get(), right.get(), MPFR_RNDN);
  return out.toSoft();
}
inline float referenceFloat(const SoftExtended& x) {
  return mpfr_get_flt(Mpfr64(x).get(), MPFR_RNDN);
}
inline double referenceDouble(const SoftExtended& x) {
  return mpfr_get_d(Mpfr64(x).get(), MPFR_RNDN);
}

#if LDBL_MANT_DIG == 64
inline long double toNative(const SoftExtended& x) {
  if (x.isNaN()) return NAN;
  const long double sign = x.isNegative() ? -1.0L : 1.0L;
  if (x.isInfinite()) return sign * INFINITY;
  if (x.isZero()) return sign * 0.0L;
  return sign * std::ldexp(static_cast<long double>(x.significand()), x.exponent() - 63);
}
inline SoftExtended fromNative(long double x) {
  if (std::isnan(x)) return SoftExtended::quietNaN();
  if (std::isinf(x)) return SoftExtended::infinity(std::signbit(x));
  if (x == 0) return std::signbit(x) ? -SoftExtended() : SoftExtended();
  int exponent = 0;
  const long double fraction = std::frexp(std::fabs(x), &exponent);  // in [0.5, 1)
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  return SoftExtended::fromParts(std::signbit(x), exponent - 64, significand);
}
#endif

}  // namespace whorls::testing
