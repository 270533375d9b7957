/*
 * Fits the page into a terminal and reduces its pixels to one colour index per half cell. resize()
 * must come before render(): it fixes the layout and the tables of pixel ranges that render()
 * reads for each frame. Until then the layout is empty and render() only clears the grid. Grid
 * positions count from the picture's own corner; left and top are not applied here.
 */
#include "display/TerminalPicture.h"

#include <algorithm>

namespace whorls {

namespace {
constexpr int kPageWidth = PageMemory::kWidth;
constexpr int kPageHeight = PageMemory::kHeight;
constexpr int kExactRows = kPageHeight / 2;
}  // namespace

PictureLayout layoutPicture(TerminalSize terminal) {
  PictureLayout layout;
  layout.terminal = terminal;
  if (terminal.columns <= 0 || terminal.rows <= 0) return layout;
  if (terminal.columns >= kPageWidth && terminal.rows >= kExactRows) {
    layout.width = kPageWidth;
    layout.halfRows = std::min(2 * terminal.rows, CellGrid::kMaxHalfRows);
  } else {
    // Too small for the page: the largest 4:3 picture that fits, in square half cells.
    layout.width = std::min({terminal.columns, kPageWidth, 8 * terminal.rows / 3});
    // For example, 80 x 24 cells give width min(80, 320, 64) = 64 and (192 + 2) / 4 = 48 half
    // rows, the full height.
    layout.halfRows = std::clamp((3 * layout.width + 2) / 4, 1, 2 * terminal.rows);
  }
  layout.left = (terminal.columns - layout.width) / 2;
  layout.top = (terminal.rows - layout.cellRows()) / 2;
  return layout;
}

void CellGrid::reset(const PictureLayout& layout) {
  layout_ = layout;
  cells_.fill(Cell{});
}

void TerminalPicture::resize(TerminalSize terminal) {
  layout_ = layoutPicture(terminal);
  const int width = layout_.width;
  const int height = layout_.halfRows;
  // An empty layout would divide by zero below. Old tables may stay, since render() then runs no
  // loop.
  if (width == 0) return;
  for (int i = 0; i <= width; ++i)
    columnStart_[i] = static_cast<std::uint16_t>(i * kPageWidth / width);
  for (int j = 0; j < height; ++j) {
    const int start = j * kPageHeight / height;
    // Taller than the page: each half row shows one page row, some of them twice.
    const int end = height > kPageHeight ? start + 1 : (j + 1) * kPageHeight / height;
    rowStart_[j] = static_cast<std::uint16_t>(start);
    rowEnd_[j] = static_cast<std::uint16_t>(end);
  }
}

void TerminalPicture::render(const PageMemory::Page& page, CellGrid& grid) const {
  grid.reset(layout_);
  std::array<std::uint8_t, kPageWidth> line;
  for (int j = 0; j < layout_.halfRows; ++j) {
    const std::uint8_t* row = page.data() + rowStart_[j] * kPageWidth;
    std::copy(row, row + kPageWidth, line.begin());
    for (int r = rowStart_[j] + 1; r < rowEnd_[j]; ++r) {
      row = page.data() + r * kPageWidth;
      for (int x = 0; x < kPageWidth; ++x)
        line[x] = std::max(line[x], row[x]);
    }
    for (int i = 0; i < layout_.width; ++i) {
      // The width never exceeds kPageWidth, so each range holds at least one column and the result
      // can be dereferenced.
      const std::uint8_t shown =
          *std::max_element(line.begin() + columnStart_[i], line.begin() + columnStart_[i + 1]);
      Cell& cell = grid.at(i, j / 2);
      (j % 2 == 0 ? cell.upper : cell.lower) = shown;
    }
  }
}

}  // namespace whorls
