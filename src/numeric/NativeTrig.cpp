#include <cmath>
#include <cstring>

#include "numeric/Extended.h"
#include "numeric/TrigMemo.h"

#ifdef WHORLS_NATIVE_EXTENDED

namespace whorls {

namespace {

using Memo = TrigMemo<Extended>;

// The x87 format's 10 bytes: the significand, then sign and exponent.
Memo::Key keyOf(Extended x) {
  Memo::Key key;
  std::uint16_t signExponent = 0;
  std::memcpy(&key.significand, &x, sizeof key.significand);
  std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&x) + 8, sizeof signExponent);
  key.rest = signExponent;
  return key;
}

#ifdef WHORLS_PORTABLE_TRIG

// Exact both ways: the two types have the same significand and range.
SoftExtended toSoft(Extended x) {
  const Memo::Key key = keyOf(x);
  if (key.significand == 0) return std::signbit(x) ? -SoftExtended() : SoftExtended();
  const bool negative = (key.rest & 0x8000u) != 0;
  const int exponent = static_cast<int>(key.rest & 0x7fffu) - 16383 - 63;
  return SoftExtended::fromParts(negative, exponent, key.significand);
}

Extended fromSoft(SoftExtended x) {
  if (x.isZero()) return x.isNegative() ? -0.0L : 0.0L;
  const Extended magnitude = ldexpl(static_cast<Extended>(x.significand()), x.exponent() - 63);
  return x.isNegative() ? -magnitude : magnitude;
}

// The portable type's sine and cosine, where the C library's differ from the ones the figure was
// checked with (MinGW-w64's, in a few hundred of the figure's angles).
Memo::Pair sineAndCosine(Extended angle) {
  const SineCosine<SoftExtended> pair = whorls::sinCos(toSoft(angle));
  return Memo::Pair{fromSoft(pair.sine), fromSoft(pair.cosine)};
}

#else

Memo::Pair sineAndCosine(Extended angle) {
  return Memo::Pair{sinl(angle), cosl(angle)};
}

#endif

const Memo::Pair& pairOf(Extended x) {
  thread_local Memo memo;
  return memo.of(x, keyOf(x), sineAndCosine);
}

}  // namespace

Extended sin(Extended x) {
  return pairOf(x).sine;
}

Extended cos(Extended x) {
  return pairOf(x).cosine;
}

SineCosine<Extended> sinCos(Extended x) {
  return pairOf(x);
}

}  // namespace whorls

#endif
