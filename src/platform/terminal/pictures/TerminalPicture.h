#pragma once
#include <array>
#include <cstdint>

#include "display/PageMemory.h"
#include "platform/terminal/pictures/CellFrames.h"

namespace whorls {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
  friend constexpr bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// Which page pixels each column and row of a picture of another size stands for, so that a
// downscaled picture can look at every pixel and a taller one repeats rows evenly. Column i
// covers page columns [columnStart[i], columnStart[i + 1]); row j page rows
// [rowStart[j], rowEnd[j]).
struct PageSpans {
  static constexpr int kMaxColumns = PageMemory::kWidth;
  static constexpr int kMaxRows = PageMemory::kWidth * 3 / 4;

  void set(int width, int height);

  std::array<std::uint16_t, kMaxColumns + 1> columnStart{};
  std::array<std::uint16_t, kMaxRows> rowStart{};
  std::array<std::uint16_t, kMaxRows> rowEnd{};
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

  int cellColumns() const { return width; }
  int cellRows() const { return (halfRows + 1) / 2; }
  friend constexpr bool operator==(const PictureLayout&, const PictureLayout&) = default;
};

// The size of a picture in a terminal whose cells hold `across` x `down` of its pixels: every
// page pixel its own where the terminal has room, more rows repeating page rows evenly up to the
// rows of a 4:3 picture; else the largest 4:3 picture that fits. 0 x 0 for a terminal of no size.
struct PictureSize {
  int width = 0;
  int height = 0;
};
PictureSize fitPicture(TerminalSize terminal, int across, int down);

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

// The picture as cells, for any layout that layoutPicture() can give.
class CellGrid
    : public FixedCellGrid<Cell, PictureLayout, PageMemory::kWidth, PageMemory::kWidth * 3 / 8> {
 public:
  static constexpr int kMaxHalfRows = kMaxRows * 2;
};

// Turns a page into cells for one terminal size. When the picture is smaller than the page, each
// half cell stands for a block of pixels and shows its most frequent lit colour (ColourTally:
// the higher index on a tie, black only when no pixel is lit), so a lit pixel is never lost to
// sampling and the figure keeps the colour most of its dots have.
class TerminalPicture {
 public:
  void resize(TerminalSize terminal);
  const PictureLayout& layout() const { return layout_; }

  void render(const PageMemory::Page& page, CellGrid& grid) const;

 private:
  PictureLayout layout_;
  PageSpans spans_;  // by half cell across and half row down
};

}  // namespace whorls
