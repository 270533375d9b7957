#pragma once
#include "platform/terminal/pictures/BraillePicture.h"
#include "platform/terminal/pictures/CellFrames.h"

namespace whorls {

// Braille grids as terminal output (ChangedCellEncoder): a cell with raised dots is its braille
// character in its colour on black, a cell without is a space on black. Group c < 16 holds the
// cells of colour c, so that each colour is set once a frame, and group 16 the cells without dots
// that no nearby cell took along.
class BrailleFrameEncoder : public ChangedCellEncoder<BrailleGrid, BrailleFrameEncoder, 17> {
 public:
  using ChangedCellEncoder::ChangedCellEncoder;

  static constexpr int kBlank = 16;  // the group of blank cells

  void placeCells(const BrailleGrid& grid, int count);
  // The background is always the program's black; a blank needs no foreground.
  static Pen penOf(int group) { return group == kBlank ? Pen{-1, -1} : Pen{group, 0}; }
  CellGlyph glyphFor(const BrailleCell& cell, const Pen& pen) const {
    if (cell.dots == 0) return {{' '}, 1};
    if (cell.colour != pen.foreground) return {};
    // U+2800 + dots in UTF-8.
    return {{'\xe2', static_cast<char>(0xa0 | (cell.dots >> 6)),
             static_cast<char>(0x80 | (cell.dots & 0x3f))},
            3};
  }
};

}  // namespace whorls
