#pragma once
#include <array>
#include <cstdint>

namespace whorls {

struct Rgb {
  std::uint8_t r, g, b;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// The 16-colour RGBI palette: each colour bit gives its channel 170, intensity adds 85 to all
// three, and colour 6 is brown rather than dark yellow.
inline constexpr std::array<Rgb, 16> kPalette = [] {
  std::array<Rgb, 16> palette{};
  for (int i = 0; i < 16; ++i) {
    const int add = (i & 8) ? 85 : 0;
    palette[i] = Rgb{static_cast<std::uint8_t>(((i & 4) ? 170 : 0) + add),
                     static_cast<std::uint8_t>(((i & 2) ? 170 : 0) + add),
                     static_cast<std::uint8_t>(((i & 1) ? 170 : 0) + add)};
  }
  palette[6].g = 85;
  return palette;
}();

}  // namespace whorls
