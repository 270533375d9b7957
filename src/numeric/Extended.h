#pragma once
// The arithmetic that decides every stored value and every pixel: intermediates carry a
// 64-bit significand and round to nearest, ties to even. Results are narrowed once, when stored.

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace whorls {

static_assert(LDBL_MANT_DIG == 64, "this build needs long double with a 64-bit significand");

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

}  // namespace whorls
