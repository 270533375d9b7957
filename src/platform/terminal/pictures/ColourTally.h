#pragma once
#include <array>
#include <cstdint>

namespace whorls {

// The one colour a picture smaller than the page shows for a block of page pixels: the most
// frequent lit (non-zero) colour, so that where a few dots of another colour are scattered
// through the figure it keeps the colour most of it has, and no lit pixel turns black. On a tie
// the higher colour index wins; black only when no pixel of the block is lit.
class ColourTally {
 public:
  void clear() { counts_.fill(0); }
  void add(std::uint8_t colour) { ++counts_[colour & 15]; }
  void addRow(const std::uint8_t* pixels, int count) {
    for (int i = 0; i < count; ++i)
      add(pixels[i]);
  }
  std::uint8_t mostFrequentLit() const {
    int best = 0;
    int bestCount = 0;
    for (int colour = 15; colour >= 1; --colour) {
      if (counts_[colour] > bestCount) {
        best = colour;
        bestCount = counts_[colour];
      }
    }
    return static_cast<std::uint8_t>(best);
  }

 private:
  std::array<int, 16> counts_{};
};

}  // namespace whorls
