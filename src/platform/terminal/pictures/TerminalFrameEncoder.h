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
  static Pen penOf(int group) {
    return group < 256 ? Pen{group / 16, group % 16} : Pen{-1, group - 256};
  }
  CellGlyph glyphFor(const Cell& cell, const Pen& pen) const {
    static constexpr CellGlyph kSpace{{' '}, 1};
    static constexpr CellGlyph kUpperHalfBlock{{'\xe2', '\x96', '\x80'}, 3};  // U+2580
    static constexpr CellGlyph kFullBlock{{'\xe2', '\x96', '\x88'}, 3};       // U+2588
    if (cell.upper != cell.lower) {
      return pen.foreground == cell.upper && pen.background == cell.lower ? kUpperHalfBlock
                                                                          : CellGlyph{};
    }
    if (pen.background == cell.upper) return kSpace;
    if (pen.foreground == cell.upper) return kFullBlock;
    return {};
  }

 private:
  static constexpr int kGroups = 256 + 16;
  void orderGroups(const std::array<bool, kGroups>& used);
};

}  // namespace whorls
