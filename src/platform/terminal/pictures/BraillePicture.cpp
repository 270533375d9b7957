/*
 * Turns a page of colour pixels into braille cells for the current layout. Each row of cells is
 * finished before the next: its dots are raised first, then each cell with dots gets one colour.
 * Both passes read the page through the same spans, which map dot rows and columns to ranges of
 * page pixels.
 */
#include "platform/terminal/pictures/BraillePicture.h"

#include <algorithm>

#include "platform/terminal/pictures/ColourTally.h"

namespace whorls {

namespace {
constexpr int kPageWidth = PageMemory::kWidth;
}  // namespace

BrailleLayout layoutBraille(TerminalSize terminal) {
  return centredLayout<BrailleLayout, &BrailleLayout::dotRows>(terminal, 2, 4);
}

void BraillePicture::render(const PageMemory::Page& page, BrailleGrid& grid) const {
  // The dots are only ever ORed in below, so the cells must start empty.
  grid.reset(layout_);
  const int width = layout_.width;
  std::array<std::uint8_t, kPageWidth> lit;
  for (int row = 0; row < layout_.cellRows(); ++row) {
    const int firstDotRow = 4 * row;
    // The last row of cells may be partly filled: with dotRows 6, the second one covers dot rows 4
    // and 5 only.
    const int lastDotRow = std::min(firstDotRow + 4, layout_.dotRows) - 1;
    BrailleCell* cells = &grid.at(0, row);
    for (int j = firstDotRow; j <= lastDotRow; ++j) {
      lit.fill(0);
      for (int y = spans_.rowStart[j]; y < spans_.rowEnd[j]; ++y) {
        const std::uint8_t* pixels = page.data() + y * kPageWidth;
        for (int x = 0; x < kPageWidth; ++x)
          lit[x] |= pixels[x];
      }
      for (int i = 0; i < width; ++i) {
        const bool raised = std::any_of(lit.begin() + spans_.columnStart[i],
                                        lit.begin() + spans_.columnStart[i + 1],
                                        [](std::uint8_t colour) { return colour != 0; });
        if (raised) cells[i / 2].dots |= brailleDotBit(i % 2, j - firstDotRow);
      }
    }
    // The cell's colour counts each page pixel it covers once, however many dots repeat it.
    const int top = spans_.rowStart[firstDotRow], bottom = spans_.rowEnd[lastDotRow];
    for (int column = 0; column < layout_.cellColumns(); ++column) {
      BrailleCell& cell = cells[column];
      if (cell.dots == 0) continue;
      const int left = spans_.columnStart[2 * column];
      // With an odd width the last cell has one dot column: at width 5, column 2 ends at
      // columnStart[5], not columnStart[6].
      const int right = spans_.columnStart[std::min(2 * column + 2, width)];
      ColourTally tally;
      for (int y = top; y < bottom; ++y)
        tally.addRow(page.data() + y * kPageWidth + left, right - left);
      cell.colour = tally.mostFrequentLit();
    }
  }
}

}  // namespace whorls
