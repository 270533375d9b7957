#pragma once
#include "numeric/Single.h"

namespace whorls::constants {

// Every constant of the drawing is a single-precision value, widened exactly where it is used.
inline constexpr Single kZero{0.0f};
inline constexpr Single kOne{1.0f};
inline constexpr Single kMinusOne{-1.0f};
inline constexpr Single kTwo{2.0f};
inline constexpr Single kFour{4.0f};
inline constexpr Single kSix{6.0f};
inline constexpr Single kSeven{7.0f};
inline constexpr Single kTen{10.0f};
inline constexpr Single kFifty{50.0f};
inline constexpr Single kRimInset{-0.1f};       // bits BDCCCCCD
inline constexpr Single kRadiusNudge{0.0001f};  // bits 38D1B717
inline constexpr Single kTurnFraction{0.01f};   // bits 3C23D70A

}  // namespace whorls::constants
