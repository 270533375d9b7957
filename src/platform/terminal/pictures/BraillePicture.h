#pragma once
#include <array>
#include <cstdint>

#include "display/PageMemory.h"
#include "platform/terminal/pictures/TerminalPicture.h"

namespace whorls {

// Where the page goes as braille in a terminal of a given size. A cell holds 2 x 4 dots and is
// about twice as tall as wide, so a dot is about square: the picture is `width` dots across and
// `dotRows` down, in cellColumns() x cellRows() cells; the cells around it are black.
struct BrailleLayout {
  TerminalSize terminal;
  int left = 0;  // first column and row of the picture's cells, counted from 0
  int top = 0;
  int width = 0;
  int dotRows = 0;

  int cellColumns() const { return (width + 1) / 2; }
  int cellRows() const { return (dotRows + 3) / 4; }
  friend constexpr bool operator==(const BrailleLayout&, const BrailleLayout&) = default;
};

// As layoutPicture() does with half cells: room for 160 x 50 cells gives every pixel its own
// dot, more rows repeat pixel rows evenly up to the 240 dot rows of a 4:3 picture, and fewer
// cells shrink the picture to the largest 4:3 that fits, centred.
BrailleLayout layoutBraille(TerminalSize terminal);

// The dots raised in a cell, as the low byte of its character U+2800 + dots: the left column's
// dots from the top are bits 0x01, 0x02, 0x04, 0x40, the right column's 0x08, 0x10, 0x20, 0x80.
// No dot raised: the cell is a space on black, and its colour is 0.
struct BrailleCell {
  std::uint8_t dots = 0;
  std::uint8_t colour = 0;  // the foreground's colour index
  friend constexpr bool operator==(const BrailleCell&, const BrailleCell&) = default;
};

// The bit of the dot `column` (0, 1) across and `row` (0 to 3) down in a cell.
constexpr std::uint8_t brailleDotBit(int column, int row) {
  constexpr std::uint8_t kBits[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
  return kBits[column][row];
}

// The picture as braille cells, for any layout that layoutBraille() can give.
class BrailleGrid : public FixedCellGrid<BrailleCell, BrailleLayout, PageMemory::kWidth / 2,
                                         PageMemory::kWidth * 3 / 16> {
 public:
  static constexpr int kMaxDots = kMaxColumns * 2;
  static constexpr int kMaxDotRows = kMaxRows * 4;
};

// Turns a page into braille cells for one terminal size. When the picture is smaller than the
// page, each dot stands for a block of pixels and is raised when any of them is lit, so that no
// lit pixel is lost; a cell's colour is the most frequent lit colour of all the page pixels it
// covers (ColourTally: the higher index on a tie).
class BraillePicture : public FittedPicture<BrailleLayout, layoutBraille, &BrailleLayout::dotRows> {
 public:
  void render(const PageMemory::Page& page, BrailleGrid& grid) const;
};

}  // namespace whorls
