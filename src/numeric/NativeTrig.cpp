/*
 * Serves sine and cosine from one memo per thread, so lookups need no lock. A new argument has
 * both computed together, whichever function asked.
 */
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
  // Only the value's own bytes enter the key: the rest of a long double is padding, which could
  // make equal arguments differ.
  std::memcpy(&key.significand, &x, sizeof key.significand);
  std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&x) + 8, sizeof signExponent);
  key.rest = signExponent;
  return key;
}

const Memo::Pair& pairOf(Extended x) {
  thread_local Memo memo;
  return memo.of(x, keyOf(x), [](Extended angle) { return Memo::Pair{sinl(angle), cosl(angle)}; });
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
