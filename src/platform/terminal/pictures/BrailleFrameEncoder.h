#pragma once
#include <cstdint>
#include <memory>

#include "platform/terminal/TerminalWriter.h"
#include "platform/terminal/pictures/BraillePicture.h"

namespace whorls {

// Turns braille grids into terminal output, sending only the cells that differ from what the
// terminal shows. A cell with raised dots is its braille character in its colour on black; a
// cell without is a space on black. The black is the program's own (set with the first frame
// and never changed), never the terminal's default background.
//
// The changed cells go out grouped by colour, in screen order within a group, so that each
// colour is set once a frame. Between two cells of a group the cursor moves by the shortest
// sequence, or the cells in between are written again when that is shorter.
class BrailleFrameEncoder : public ChangedCellEncoder<BrailleGrid, BrailleFrameEncoder> {
 public:
  BrailleFrameEncoder(ColourMode mode, ByteSink& sink);
  ~BrailleFrameEncoder();

 private:
  friend class ChangedCellEncoder<BrailleGrid, BrailleFrameEncoder>;
  struct Plan;  // the frame's cells by colour, in storage set up once

  void drawCells(const BrailleGrid& grid);
  void drawGroup(const BrailleGrid& grid, int group);
  // The bytes of the cell's glyph with the current foreground, or 0 when it needs another.
  int glyphCost(const BrailleCell& cell) const;
  void putGlyph(const BrailleCell& cell);

  std::unique_ptr<Plan> plan_;
};

}  // namespace whorls
