/*
 * Fits the page to a terminal and renders it into cells of two halves. fitPicture() finds the
 * size, layoutPicture() centres it, and PageSpans::set() works out which page pixels each half
 * cell covers. render() reads that layout and those spans, so resize() has to come before it.
 */
#include "platform/terminal/pictures/TerminalPicture.h"

#include <algorithm>

#include "platform/terminal/pictures/ColourTally.h"

namespace whorls {

namespace {
constexpr int kPageWidth = PageMemory::kWidth;
constexpr int kPageHeight = PageMemory::kHeight;
}  // namespace

PictureSize fitPicture(TerminalSize terminal, int across, int down) {
  if (terminal.columns <= 0 || terminal.rows <= 0) return {};
  // With 1 x 2 pixels per cell, 320 x 110 cells give 320 x 220; from 120 rows on the height stays
  // at 240.
  if (terminal.columns * across >= kPageWidth && terminal.rows * down >= kPageHeight) {
    return {kPageWidth, std::min(down * terminal.rows, PageSpans::kMaxRows)};
  }
  // Too small for the page: the largest 4:3 picture that fits, in square picture pixels.
  const int width = std::min({across * terminal.columns, kPageWidth, 4 * down * terminal.rows / 3});
  // Adding 2 rounds to nearest. 80 x 24 cells with 1 x 2 pixels each: the width is min(80, 320,
  // 64) = 64, the height 194 / 4 = 48.
  return {width, std::clamp((3 * width + 2) / 4, 1, down * terminal.rows)};
}

PictureLayout layoutPicture(TerminalSize terminal) {
  return centredLayout<PictureLayout, &PictureLayout::halfRows>(terminal, 1, 2);
}

// Both sizes must be above zero where they divide. At 64 x 48 each column covers 5 page columns,
// while row 0 covers page rows 0 to 3 and row 5 covers 20 to 24.
void PageSpans::set(int width, int height) {
  for (int i = 0; i <= width; ++i)
    columnStart[i] = static_cast<std::uint16_t>(i * kPageWidth / width);
  for (int j = 0; j < height; ++j) {
    const int start = j * kPageHeight / height;
    // Taller than the page: each row shows one page row, some of them twice.
    const int end = height > kPageHeight ? start + 1 : (j + 1) * kPageHeight / height;
    rowStart[j] = static_cast<std::uint16_t>(start);
    rowEnd[j] = static_cast<std::uint16_t>(end);
  }
}

void TerminalPicture::render(const PageMemory::Page& page, CellGrid& grid) const {
  grid.reset(layout_);
  for (int j = 0; j < layout_.halfRows; ++j) {
    Cell* cells = &grid.at(0, j / 2);
    const bool upper = j % 2 == 0;
    const std::uint8_t* firstRow = page.data() + spans_.rowStart[j] * kPageWidth;
    // One page pixel per half cell: there is nothing to tally, so the row is copied.
    if (layout_.width == kPageWidth && spans_.rowEnd[j] - spans_.rowStart[j] == 1) {
      for (int i = 0; i < kPageWidth; ++i)
        (upper ? cells[i].upper : cells[i].lower) = firstRow[i];
      continue;
    }
    for (int i = 0; i < layout_.width; ++i) {
      ColourTally tally;
      const int width = spans_.columnStart[i + 1] - spans_.columnStart[i];
      for (int r = spans_.rowStart[j]; r < spans_.rowEnd[j]; ++r)
        tally.addRow(page.data() + r * kPageWidth + spans_.columnStart[i], width);
      (upper ? cells[i].upper : cells[i].lower) = tally.mostFrequentLit();
    }
  }
}

}  // namespace whorls
