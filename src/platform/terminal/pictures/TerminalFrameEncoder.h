#pragma once
#include <cstdint>
#include <memory>

#include "platform/terminal/TerminalWriter.h"
#include "platform/terminal/pictures/TerminalPicture.h"

namespace whorls {

// Turns cell grids into terminal output, sending only the cells that differ from what the
// terminal shows. A cell whose two pixels differ is always the upper half block with the upper
// pixel as foreground and the lower as background, so that whoever reads the terminal's cells
// back finds the pixels where they belong. A cell of one colour is a space on that background
// (its foreground then says nothing about the picture) or a full block in that foreground.
//
// The changed cells go out grouped by the colours they need, in screen order within a group, so
// that each pair of colours is set once a frame: a 24-bit colour costs far more than moving the
// cursor. Between two cells of a group the cursor moves by the shortest sequence, or the cells in
// between are written again when that is shorter.
class TerminalFrameEncoder : public ChangedCellEncoder<CellGrid, TerminalFrameEncoder> {
 public:
  TerminalFrameEncoder(ColourMode mode, ByteSink& sink);
  ~TerminalFrameEncoder();

 private:
  friend class ChangedCellEncoder<CellGrid, TerminalFrameEncoder>;
  using Pen = TerminalWriter::Pen;
  enum class Glyph : std::uint8_t { Space, UpperHalf, Full, None };
  struct Plan;  // the frame's cells by group, in storage set up once

  void drawCells(const CellGrid& grid);
  void planGroups(const CellGrid& grid, int changedCount);
  void drawGroup(const CellGrid& grid, int group);
  Glyph glyphFor(const Cell& cell, const Pen& pen) const;
  int glyphCost(Glyph glyph) const { return glyph == Glyph::Space ? 1 : 3; }
  void putGlyph(Glyph glyph);

  std::unique_ptr<Plan> plan_;
};

}  // namespace whorls
