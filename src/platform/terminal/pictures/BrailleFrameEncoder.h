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
// sequence, or the cells in between are written again when that is shorter. Every frame is
// wrapped in synchronized output, so a terminal never shows half of one.
class BrailleFrameEncoder {
 public:
  BrailleFrameEncoder(ColourMode mode, ByteSink& sink);
  ~BrailleFrameEncoder();

  // The whole terminal anew: black everywhere and the picture on it. For the first frame and
  // whenever the terminal may have lost what was shown (a resize, a return from a stop).
  void drawWhole(const BrailleGrid& grid);
  // Only what changed since the last frame; nothing at all if nothing did. A grid with another
  // layout than the last one is drawn whole.
  void drawChanges(const BrailleGrid& grid);

  // What the terminal shows after the frames sent so far.
  const BrailleGrid& shown() const { return shown_; }

 private:
  struct Plan;  // the frame's cells by colour, in storage set up once

  void drawCells(const BrailleGrid& grid);
  void drawGroup(const BrailleGrid& grid, int group);
  // The bytes of the cell's glyph with the current foreground, or 0 when it needs another.
  int glyphCost(const BrailleCell& cell) const;
  void putGlyph(const BrailleCell& cell);

  TerminalWriter writer_;
  BrailleGrid shown_;
  bool drawn_ = false;
  std::unique_ptr<Plan> plan_;
};

}  // namespace whorls
