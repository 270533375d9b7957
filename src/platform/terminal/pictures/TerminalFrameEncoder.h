#pragma once
#include "platform/terminal/pictures/CellFrames.h"
#include "platform/terminal/pictures/TerminalPicture.h"

namespace whorls {

// Cell grids as terminal output (ChangedCellEncoder). A cell whose two pixels differ is always
// the upper half block with the upper pixel as foreground and the lower as background, so that
// whoever reads the terminal's cells back finds the pixels where they belong. A cell of one colour
// is a space on that background (its foreground then says nothing about the picture) or a full
// block in that foreground.
//
// Groups 0 to 255 hold the cells of upper colour g / 16 over lower colour g % 16; a cell of one
// colour joins a group whose foreground or background it is, or else group 256 + its colour,
// drawn as spaces on it whatever the foreground. Each next group is the cheapest to set from the
// last.
class TerminalFrameEncoder : public ChangedCellEncoder<CellGrid, TerminalFrameEncoder, 256 + 16> {
 public:
  using ChangedCellEncoder::ChangedCellEncoder;

  void placeCells(const CellGrid& grid, int count);
  static Pen penOf(int group);
  CellGlyph glyphFor(const Cell& cell, const Pen& pen) const;

 private:
  static constexpr int kGroups = 256 + 16;
  void orderGroups(const std::array<bool, kGroups>& used);
};

}  // namespace whorls
