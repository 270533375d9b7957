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

// The picture that fitPicture() gives, centred in the terminal: a Layout whose `width` and
// `*rows` are its size in pixels, and whose cells hold `across` x `down` of them.
template <typename Layout, int Layout::*rows>
Layout centredLayout(TerminalSize terminal, int across, int down) {
  Layout layout;
  layout.terminal = terminal;
  const PictureSize size = fitPicture(terminal, across, down);
  if (size.width == 0) return layout;
  layout.width = size.width;
  layout.*rows = size.height;
  layout.left = (terminal.columns - layout.cellColumns()) / 2;
  layout.top = (terminal.rows - layout.cellRows()) / 2;
  return layout;
}

// Room for 320 x 100 cells gives every pixel its own half cell. More rows repeat pixel rows
// evenly, up to the 240 half rows of a 4:3 picture; fewer cells shrink the picture to 4:3 within
// the terminal.
PictureLayout layoutPicture(TerminalSize terminal);

// A picture of text cells fitted to the terminal by `layoutFor`, with the page pixels that each
// of its pixels stands for; the kind of cell renders itself.
template <typename Layout, Layout (*layoutFor)(TerminalSize), int Layout::*rows>
class FittedPicture {
 public:
  void resize(TerminalSize terminal) {
    layout_ = layoutFor(terminal);
    if (layout_.width > 0) spans_.set(layout_.width, layout_.*rows);
  }
  const Layout& layout() const { return layout_; }

 protected:
  Layout layout_;
  PageSpans spans_;  // by picture pixel across and down
};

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
class TerminalPicture
    : public FittedPicture<PictureLayout, layoutPicture, &PictureLayout::halfRows> {
 public:
  void render(const PageMemory::Page& page, CellGrid& grid) const;
};

}  // namespace whorls
