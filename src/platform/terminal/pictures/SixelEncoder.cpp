/*
 * Turns a page into one sixel image: a header with the pixel size, the palette, then bands of six
 * pixel rows from top to bottom. For each band, collectBand() sorts the pixels into one bit mask
 * per colour, colour 0 is painted across, and putColour() overdraws the other colours found.
 * masks_ and bandColours_ hold a single band, so a band must be written out before the next is
 * collected.
 */
#include "platform/terminal/pictures/SixelEncoder.h"

#include <algorithm>

#include "display/Palette.h"

namespace whorls {

namespace {

constexpr int kUnitHeight = PageMemory::kWidth * 3 / 4;
constexpr char kEmptySixel = '?';

// Sixel palettes take 0 to 100; adding 127 rounds to nearest, so 170 gives 17127 / 255 = 67.
int percentOf(std::uint8_t value) {
  return (value * 100 + 127) / 255;
}

int digitCount(int value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

void SixelEncoder::putRun(char sixel, int count) {
  // A repeat costs "!", the digits and the sixel: three equal sixels go out as they are, four
  // become "!4" and the sixel.
  if (count > 2 + digitCount(count)) {
    sink_.put('!');
    sink_.putNumber(count);
    sink_.put(sixel);
  } else {
    for (int i = 0; i < count; ++i)
      sink_.put(sixel);
  }
}

void SixelEncoder::putPalette(std::uint16_t used) {
  for (int colour = 0; colour < 16; ++colour) {
    if (!(used & (1u << colour))) continue;
    const Rgb rgb = kPalette[colour];
    sink_.put('#');
    sink_.putNumber(colour);
    sink_.put(";2;");
    sink_.putNumber(percentOf(rgb.r));
    sink_.put(';');
    sink_.putNumber(percentOf(rgb.g));
    sink_.put(';');
    sink_.putNumber(percentOf(rgb.b));
  }
}

void SixelEncoder::collectBand(const PageMemory::Page& page,
                               const std::array<int, kBandRows>& pageRows) {
  // bandColours_ still names the previous band's colours here, and only their masks can hold bits;
  // it must be reset after this loop, not before.
  for (int colour = 0; colour < 16; ++colour) {
    if (bandColours_ & (1u << colour)) masks_[colour].fill(0);
  }
  bandColours_ = 0;
  for (int i = 0; i < kBandRows; ++i) {
    if (pageRows[i] < 0) continue;
    const std::uint8_t* row = page.data() + pageRows[i] * PageMemory::kWidth;
    const auto bit = static_cast<std::uint8_t>(1u << i);
    for (int column = 0; column < PageMemory::kWidth; ++column) {
      const std::uint8_t colour = row[column] & 15;
      masks_[colour][column] |= bit;
      bandColours_ |= static_cast<std::uint16_t>(1u << colour);
    }
  }
}

void SixelEncoder::putColour(int colour, int scale) {
  const std::array<std::uint8_t, PageMemory::kWidth>& mask = masks_[colour];
  // Empty sixels at the end of a line draw nothing: the next "$" returns to its start anyway.
  int end = PageMemory::kWidth;
  while (end > 0 && mask[end - 1] == 0)
    --end;
  sink_.put('$');
  sink_.put('#');
  sink_.putNumber(colour);
  // Equal neighbouring columns merge before scaling: five of them at scale 3 make one run of 15.
  for (int column = 0; column < end;) {
    int next = column + 1;
    while (next < end && mask[next] == mask[column])
      ++next;
    putRun(static_cast<char>(kEmptySixel + mask[column]), (next - column) * scale);
    column = next;
  }
}

void SixelEncoder::encode(const PageMemory::Page& page, int scale) {
  const int width = PageMemory::kWidth * scale;
  const int height = kUnitHeight * scale;

  // Colour 0 is defined even if no pixel has it, since every band is painted with it first.
  std::uint16_t used = 1;
  for (std::uint8_t pixel : page)
    used |= static_cast<std::uint16_t>(1u << (pixel & 15));

  // P2 = 1: pixels left unset keep what is under them, but every pixel gets colour 0 first.
  sink_.put("\x1bP0;1;0q\"1;1;");
  sink_.putNumber(width);
  sink_.put(';');
  sink_.putNumber(height);
  putPalette(used);

  for (int top = 0; top < height; top += kBandRows) {
    std::array<int, kBandRows> pageRows;
    // At scale 1, pixel rows 0 to 5 show page rows 0, 0, 1, 2, 3 and 4.
    for (int i = 0; i < kBandRows; ++i) {
      const int y = top + i;
      // y * 200 / (240k), in integers: the exact floor decides which page row a pixel row shows.
      pageRows[i] = y < height ? y * PageMemory::kHeight / height : -1;
    }
    collectBand(page, pageRows);
    if (top > 0) sink_.put('-');
    sink_.put("#0");
    // A full band sets all six bits: '?' + 63 is '~'.
    putRun(static_cast<char>(kEmptySixel + ((1 << std::min(kBandRows, height - top)) - 1)), width);
    for (int colour = 1; colour < 16; ++colour) {
      if (bandColours_ & (1u << colour)) putColour(colour, scale);
    }
  }
  sink_.put("\x1b\\");
}

}  // namespace whorls
