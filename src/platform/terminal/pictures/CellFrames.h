#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/terminal/TerminalWriter.h"
#include "platform/terminal/pictures/ChangedCells.h"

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

// The changed cells of a frame sorted into groups that are each drawn with one pen, in storage
// set up once.
template <int kCells, int kGroups>
struct CellPlan {
  static constexpr std::uint16_t kDone = 0xffff;      // drawn, or not changed
  static constexpr std::uint16_t kUnplaced = 0xfffe;  // changed, and in no group yet

  std::array<std::uint16_t, kCells> changed;  // cell indices in screen order
  std::array<std::uint16_t, kCells> byGroup;  // the same, group after group
  std::array<std::uint16_t, kCells> group;    // by cell index: its group, or kDone
  std::array<int, kGroups + 1> start;         // group g is byGroup[start[g], start[g + 1])
  std::array<std::uint16_t, kGroups> order;   // the groups in the order they are drawn
  int groups = 0;
};

// A glyph of one cell, as UTF-8; none (length 0) where the pen cannot draw the cell.
struct CellGlyph {
  std::array<char, 3> bytes{};
  std::uint8_t length = 0;
  std::string_view view() const { return {bytes.data(), length}; }
};

// The text encoders, one for each kind of cell: each frame sends only the cells that differ from
// what the terminal shows, and every frame is wrapped in synchronized output, so a terminal never
// shows half of one. A whole frame clears the terminal to black first (the program's own black,
// set then and never changed), and a frame of changes is sent only when a cell changed.
//
// The changed cells go out in groups, in screen order within a group, so that each group's
// colours are set once a frame: a colour costs far more than moving the cursor. Between two cells
// of a group the cursor moves by the shortest sequence, or the cells in between are written again
// when that is shorter. `Derived` knows its cells: placeCells(grid, count) puts each changed cell
// of plan_ in a group and says the order of the groups, penOf(group) is a group's colours, and
// glyphFor(cell, pen) the cell's glyph in them.
template <typename Grid, typename Derived, int kGroups>
class ChangedCellEncoder {
 public:
  // The whole terminal anew: black everywhere and the picture on it. For the first frame and
  // whenever the terminal may have lost what was shown (a resize, a return from a stop).
  void drawWhole(const Grid& grid) {
    writer_.beginFrame();
    writer_.clearToBlack(grid.layout().terminal.columns);
    shown_.reset(grid.layout());
    drawn_ = true;
    drawCells(grid);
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
    drawCells(grid);
    writer_.endFrame();
  }

  // What the terminal shows after the frames sent so far.
  const Grid& shown() const { return shown_; }

  ChangedCellEncoder(ColourMode mode, ByteSink& sink)
      : writer_(mode, sink), plan_(std::make_unique<Plan>()) {
    plan_->group.fill(Plan::kDone);
  }

 protected:
  using Plan = CellPlan<Grid::kMaxColumns * Grid::kMaxRows, kGroups>;
  using Pen = TerminalWriter::Pen;

  static int cellIndex(int column, int row) { return row * Grid::kMaxColumns + column; }

  // A changed cell still in no group joins the group of a changed neighbour on its row at most
  // `distance` cells away that `accepts(index, group)`, so that neither needs a cursor move of
  // its own; a run of them joins one by one, from either side.
  template <typename Accepts>
  void joinNeighbours(int count, int distance, Accepts accepts) {
    Plan& plan = *plan_;
    auto join = [&](int i, int neighbour) {
      const int index = plan.changed[i];
      const int other = plan.changed[neighbour];
      if (plan.group[index] != Plan::kUnplaced || std::abs(other - index) > distance ||
          other / Grid::kMaxColumns != index / Grid::kMaxColumns ||
          plan.group[other] == Plan::kUnplaced || !accepts(index, plan.group[other]))
        return;
      plan.group[index] = plan.group[other];
    };
    for (int i = 1; i < count; ++i)
      join(i, i - 1);
    for (int i = count - 2; i >= 0; --i)
      join(i, i + 1);
  }

  TerminalWriter writer_;
  Grid shown_;
  std::unique_ptr<Plan> plan_;

 private:
  void drawCells(const Grid& grid) {
    const auto& layout = grid.layout();
    Plan& plan = *plan_;
    int count = 0;
    for (int row = 0; row < layout.cellRows(); ++row) {
      for (int column = 0; column < layout.cellColumns(); ++column) {
        if (!(grid.at(column, row) == shown_.at(column, row))) {
          const int index = cellIndex(column, row);
          plan.changed[count++] = static_cast<std::uint16_t>(index);
          plan.group[index] = Plan::kUnplaced;
        }
      }
    }
    static_cast<Derived*>(this)->placeCells(grid, count);
    sortIntoGroups(plan.changed, count, plan.group, plan.start, plan.byGroup);
    for (int i = 0; i < plan.groups; ++i)
      drawGroup(grid, plan.order[i]);
  }

  void drawGroup(const Grid& grid, int group) {
    Plan& plan = *plan_;
    const auto& layout = grid.layout();
    auto glyphFor = [this](const auto& cell) {
      return static_cast<const Derived*>(this)->glyphFor(cell, writer_.pen());
    };
    bool penSet = false;
    for (int k = plan.start[group]; k < plan.start[group + 1]; ++k) {
      const int index = plan.byGroup[k];
      if (plan.group[index] == Plan::kDone) continue;  // drawn on the way to another cell
      if (!penSet) {
        writer_.setPen(Derived::penOf(group));
        penSet = true;
      }
      const int column = index % Grid::kMaxColumns;
      const int row = index / Grid::kMaxColumns;
      // The cells passed over: those already right again, if the colours allow, and those still
      // to come with a space, as a later group writes them anyway.
      writer_.moveOrRewrite(
          layout.left + column, layout.top + row, layout.left,
          [&](int c) {
            const CellGlyph glyph = glyphFor(grid.at(c, row));
            if (glyph.length > 0) return static_cast<int>(glyph.length);
            return plan.group[cellIndex(c, row)] != Plan::kDone ? 1 : TerminalWriter::kNoRewrite;
          },
          [&](int c) {
            const CellGlyph glyph = glyphFor(grid.at(c, row));
            writer_.putGlyph(glyph.length > 0 ? glyph.view() : " ");
            if (glyph.length > 0) {
              plan.group[cellIndex(c, row)] = Plan::kDone;
              shown_.at(c, row) = grid.at(c, row);
            }
          });
      if (const CellGlyph glyph = glyphFor(grid.at(column, row)); glyph.length > 0)
        writer_.putGlyph(glyph.view());
      plan.group[index] = Plan::kDone;
      shown_.at(column, row) = grid.at(column, row);
    }
  }

  bool drawn_ = false;
};

}  // namespace whorls
