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

  void placeCells(const BrailleGrid& grid, int count);
  static Pen penOf(int group);
  CellGlyph glyphFor(const BrailleCell& cell, const Pen& pen) const;
};

}  // namespace whorls
