#pragma once
// The arithmetic that decides every stored value and every pixel: intermediates carry a
// 64-bit significand and round to nearest, ties to even. Results are narrowed once, when stored.
//
// Where long double is the x87 80-bit format it is that type. Elsewhere (a 113-bit long
// double on aarch64, a plain double on Apple's arm64) it is SoftExtended, which
// rounds exactly as the x87 type does; a double would even move pixels. Defining
// WHORLS_SOFT_EXTENDED picks SoftExtended on any machine.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numeric/SoftExtended.h"
#include "numeric/TrigMemo.h"

#if LDBL_MANT_DIG == 64 && !defined(WHORLS_SOFT_EXTENDED)
#define WHORLS_NATIVE_EXTENDED 1
#endif

namespace whorls {

#ifdef WHORLS_NATIVE_EXTENDED

using Extended = long double;

// Remembered for every argument met (see TrigMemo.h): exactly sinl and cosl.
Extended sin(Extended x);
Extended cos(Extended x);
SineCosine<Extended> sinCos(Extended x);  // both, bit for bit, from one lookup
inline Extended atan(Extended x) {
  return atanl(x);
}
inline Extended sqrt(Extended x) {
  return sqrtl(x);
}
inline Extended abs(Extended x) {
  return fabsl(x);
}
inline bool isNaN(Extended x) {
  return std::isnan(x);
}

// Nearest integral value, ties to even (the default rounding mode is never changed). rintl is
// nearbyintl without saving and restoring the floating-point environment to keep the inexact
// flag clear, which nothing here looks at: the same value, at a fraction of the cost.
inline Extended roundToIntegral(Extended x) {
  return rintl(x);
}

inline float toFloat(Extended x) {
  return static_cast<float>(x);
}
inline double toDouble(Extended x) {
  return static_cast<double>(x);
}
// Nearest, ties to even; beyond the 64-bit range the nearer end of it, and 0 for a NaN, as
// with the portable type (a plain conversion would be undefined there). Always 64 bits: long
// is 32 on 64-bit Windows, where the low half of a far-off value would land on the page.
inline std::int64_t toLong(Extended x) {
  // One integer store, rounding as the environment does (to nearest, ties to even); what does
  // not fit comes out as the integer indefinite, the smallest value, so that is where the
  // exceptions are sorted out.
#if defined(__x86_64__)
  // The store itself, where llrintl would be a call (it is inlined only without errno).
  std::int64_t whole;
  __asm__("fistpll %0" : "=m"(whole) : "t"(x) : "st");
#else
  const std::int64_t whole = llrintl(x);
#endif
  if (whole != std::numeric_limits<std::int64_t>::min()) return whole;
  if (std::isnan(x)) return 0;
  return x > 0 ? std::numeric_limits<std::int64_t>::max() : whole;
}

#else

using Extended = SoftExtended;

#endif

}  // namespace whorls
