#pragma once
#include <array>
#include <cstdint>

#include "display/PageMemory.h"

namespace whorls {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
  friend constexpr bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// Where the page goes in a terminal of a given size. A cell is one pixel wide and two pixel rows
// tall (upper and lower half), so the picture is `width` cells across and `halfRows` half cells
// down; the cells around it are black.
struct PictureLayout {
  TerminalSize terminal;
  int left = 0;  // first column and row of the picture, counted from 0
  int top = 0;
  int width = 0;
  int halfRows = 0;

  int cellRows() const { return (halfRows + 1) / 2; }
  friend constexpr bool operator==(const PictureLayout&, const PictureLayout&) = default;
};

// Room for 320 x 100 cells gives every pixel its own half cell. More rows repeat pixel rows
// evenly, up to the 240 half rows of a 4:3 picture; fewer cells shrink the picture to 4:3 within
// the terminal.
PictureLayout layoutPicture(TerminalSize terminal);

// Colour indices of the two halves of a cell.
struct Cell {
  std::uint8_t upper = 0;
  std::uint8_t lower = 0;
  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

// The picture as cells, for any layout that layoutPicture() can give; fixed storage, so that
// neither a frame nor a resize allocates.
class CellGrid {
 public:
  static constexpr int kMaxColumns = PageMemory::kWidth;
  static constexpr int kMaxHalfRows = PageMemory::kWidth * 3 / 4;
  static constexpr int kMaxRows = kMaxHalfRows / 2;

  // Takes the layout and turns every cell black.
  void reset(const PictureLayout& layout);
  const PictureLayout& layout() const { return layout_; }

  Cell& at(int column, int row) { return cells_[row * kMaxColumns + column]; }
  const Cell& at(int column, int row) const { return cells_[row * kMaxColumns + column]; }

 private:
  PictureLayout layout_;
  std::array<Cell, kMaxColumns * kMaxRows> cells_{};
};

// Turns a page into cells for one terminal size. When the picture is smaller than the page, each
// half cell stands for a block of pixels and shows the highest colour index in it, so a lit
// (non-zero) pixel is never lost to sampling.
class TerminalPicture {
 public:
  void resize(TerminalSize terminal);
  const PictureLayout& layout() const { return layout_; }

  void render(const PageMemory::Page& page, CellGrid& grid) const;

 private:
  PictureLayout layout_;
  // Half cell i across covers page columns [columnStart_[i], columnStart_[i + 1]); half row j
  // covers page rows [rowStart_[j], rowEnd_[j]).
  std::array<std::uint16_t, CellGrid::kMaxColumns + 1> columnStart_{};
  std::array<std::uint16_t, CellGrid::kMaxHalfRows> rowStart_{};
  std::array<std::uint16_t, CellGrid::kMaxHalfRows> rowEnd_{};
};

}  // namespace whorls
