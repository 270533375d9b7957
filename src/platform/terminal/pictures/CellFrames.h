#pragma once
#include <algorithm>
#include <array>

#include "platform/terminal/TerminalWriter.h"

namespace whorls {

// A picture as text cells of one kind, for any layout its picture can give (a Layout has the
// terminal's size, the picture's place and its cellColumns() and cellRows()); fixed storage, so
// that neither a frame nor a resize allocates.
template <typename CellType, typename Layout, int kColumns, int kRows>
class FixedCellGrid {
 public:
  static constexpr int kMaxColumns = kColumns;
  static constexpr int kMaxRows = kRows;

  // Takes the layout and turns every cell black.
  void reset(const Layout& layout) {
    layout_ = layout;
    cells_.fill(CellType{});
  }
  const Layout& layout() const { return layout_; }

  CellType& at(int column, int row) { return cells_[row * kMaxColumns + column]; }
  const CellType& at(int column, int row) const { return cells_[row * kMaxColumns + column]; }

 private:
  Layout layout_;
  std::array<CellType, kColumns * kRows> cells_{};
};

// What the text encoders share around their own drawing of the changed cells (`Derived`'s
// drawCells(grid), which brings shown_ up to the grid): a whole frame clears the terminal to
// black first, and a frame of changes is sent only when a cell changed. Every frame is wrapped
// in synchronized output, so a terminal never shows half of one.
template <typename Grid, typename Derived>
class ChangedCellEncoder {
 public:
  // The whole terminal anew: black everywhere and the picture on it. For the first frame and
  // whenever the terminal may have lost what was shown (a resize, a return from a stop).
  void drawWhole(const Grid& grid) {
    writer_.beginFrame();
    writer_.clearToBlack(grid.layout().terminal.columns);
    shown_.reset(grid.layout());
    drawn_ = true;
    static_cast<Derived*>(this)->drawCells(grid);
    writer_.endFrame();
  }
  // Only what changed since the last frame; nothing at all if nothing did. A grid with another
  // layout than the last one is drawn whole.
  void drawChanges(const Grid& grid) {
    if (!drawn_ || !(grid.layout() == shown_.layout())) return drawWhole(grid);
    const auto& layout = grid.layout();
    bool changed = false;
    for (int row = 0; row < layout.cellRows() && !changed; ++row) {
      const auto* now = &grid.at(0, row);
      changed = !std::equal(now, now + layout.cellColumns(), &shown_.at(0, row));
    }
    if (!changed) return;
    writer_.beginFrame();
    static_cast<Derived*>(this)->drawCells(grid);
    writer_.endFrame();
  }

  // What the terminal shows after the frames sent so far.
  const Grid& shown() const { return shown_; }

 protected:
  ChangedCellEncoder(ColourMode mode, ByteSink& sink) : writer_(mode, sink) {}

  TerminalWriter writer_;
  Grid shown_;

 private:
  bool drawn_ = false;
};

}  // namespace whorls
