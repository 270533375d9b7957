#pragma once
// The arithmetic that decides every stored value and every pixel: intermediates carry a
// 64-bit significand and round to nearest, ties to even. Results are narrowed once, when stored.
//
// Where long double is the x87 80-bit format it is that type. Elsewhere (a 113-bit long
// double on aarch64, a plain double with MSVC or on Apple's arm64) it is SoftExtended, which
// rounds exactly as the x87 type does; a double would even move pixels. Defining
// WHORLS_SOFT_EXTENDED picks SoftExtended on any machine.

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "numeric/SoftExtended.h"

#if LDBL_MANT_DIG == 64 && !defined(WHORLS_SOFT_EXTENDED)
#define WHORLS_NATIVE_EXTENDED 1
#endif

namespace whorls {

#ifdef WHORLS_NATIVE_EXTENDED

using Extended = long double;

inline Extended sin(Extended x) {
  return sinl(x);
}
inline Extended cos(Extended x) {
  return cosl(x);
}
inline Extended atan(Extended x) {
  return atanl(x);
}
inline Extended sqrt(Extended x) {
  return sqrtl(x);
}
inline Extended abs(Extended x) {
  return fabsl(x);
}

// Nearest integral value, ties to even (the default rounding mode is never changed).
inline Extended roundToIntegral(Extended x) {
  return nearbyintl(x);
}

inline float toFloat(Extended x) {
  return static_cast<float>(x);
}
inline double toDouble(Extended x) {
  return static_cast<double>(x);
}
inline long toLong(Extended x) {
  return static_cast<long>(nearbyintl(x));
}

#else

using Extended = SoftExtended;

#endif

}  // namespace whorls
