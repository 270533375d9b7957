#pragma once
#include <cstdint>

#include "numeric/BitCast.h"
#include "numeric/Extended.h"

namespace whorls {

// A stored value of the animation: a 32-bit float. Reading it widens exactly to Extended, so
// any expression over Singles is evaluated in extended precision; storing an Extended rounds
// it once, to nearest with ties to even. There is deliberately no float arithmetic on Singles.
class Single {
 public:
  constexpr Single() = default;
  constexpr explicit Single(float value) : value_(value), widened_(value) {}
  Single(Extended value);  // NOLINT: storing rounds
  Single& operator=(Extended value);
  operator Extended() const { return widened_.of(value_); }  // NOLINT: reading widens

  constexpr float value() const { return value_; }
  constexpr std::uint32_t bits() const { return bitCast<std::uint32_t>(value_); }
  static constexpr Single fromBits(std::uint32_t bits) { return Single(bitCast<float>(bits)); }

 private:
  // The x87 type widens a float as it loads it, at no cost. The portable type's widening is a
  // dozen instructions, and a value is read several times for each time it is stored (a
  // whorl's dot reads its amplitude, distance and angles again after every call that may
  // have changed them), so it is widened once, when stored.
#ifdef WHORLS_NATIVE_EXTENDED
  struct Widened {
    constexpr explicit Widened(float) {}
    constexpr Widened() = default;
    static Extended of(float value) { return Extended(value); }
  };
#else
  struct Widened {
    constexpr explicit Widened(float value) : value(value) {}
    explicit Widened(const RoundedToFloat& rounded) : value(rounded.widened) {}
    constexpr Widened() = default;
    Extended of(float) const { return value; }
    Extended value;
  };
  explicit Single(const RoundedToFloat& rounded) : value_(rounded.value), widened_(rounded) {}
#endif

  float value_ = 0.0f;
  [[no_unique_address]] Widened widened_;
};

#ifdef WHORLS_NATIVE_EXTENDED
inline Single::Single(Extended value) : Single(toFloat(value)) {}
#else
// Inline as the type's operators are: a call would return the float and the widened value
// through memory.
WHORLS_SOFT_OPERATOR Single::Single(Extended value) : Single(roundToFloat(value)) {}
#endif
WHORLS_SOFT_OPERATOR Single& Single::operator=(Extended value) {
  return *this = Single(value);
}

}  // namespace whorls
