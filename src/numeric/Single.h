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
  constexpr explicit Single(float value) : value_(value) {}
  Single(Extended value) : value_(toFloat(value)) {}  // NOLINT: storing rounds

  Single& operator=(Extended value) {
    value_ = toFloat(value);
    return *this;
  }
  operator Extended() const { return Extended(value_); }  // NOLINT: reading widens

  constexpr float value() const { return value_; }
  constexpr std::uint32_t bits() const { return bitCast<std::uint32_t>(value_); }
  static constexpr Single fromBits(std::uint32_t bits) { return Single(bitCast<float>(bits)); }

 private:
  float value_ = 0.0f;
};

}  // namespace whorls
