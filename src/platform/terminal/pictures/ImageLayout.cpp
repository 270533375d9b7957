/*
 * Finds the scale at which a 4:3 image fits the terminal and the user's pixel limits, then
 * converts its pixel size to whole cells and centres it.
 */
#include "platform/terminal/pictures/ImageLayout.h"

#include <algorithm>

#include "display/PageMemory.h"

namespace whorls {

namespace {

constexpr int kUnitWidth = PageMemory::kWidth;
constexpr int kUnitHeight = PageMemory::kWidth * 3 / 4;

int ceilDivide(int value, int divisor) {
  return (value + divisor - 1) / divisor;
}

}  // namespace

std::optional<ImageLayout> layoutImage(TerminalSize terminal, CellPixels cell, int maxWidth,
                                       int maxHeight) {
  // Rows must be at least 2 since one stays free, and a zero cell size would be a divisor below.
  if (cell.width <= 0 || cell.height <= 0 || terminal.columns <= 0 || terminal.rows <= 1) {
    return std::nullopt;
  }
  // With 80 x 24 cells of 10 x 20 pixels, width allows 800 / 320 = 2 but height 460 / 240 = 1, so
  // the image covers 32 x 12 cells at column 24, row 5.
  int scale = std::min({terminal.columns * cell.width / kUnitWidth,
                        (terminal.rows - 1) * cell.height / kUnitHeight, kMaxImageScale});
  if (maxWidth > 0) scale = std::min(scale, maxWidth / kUnitWidth);
  if (maxHeight > 0) scale = std::min(scale, maxHeight / kUnitHeight);
  if (scale < 1) return std::nullopt;

  ImageLayout layout;
  layout.scale = scale;
  layout.width = kUnitWidth * scale;
  layout.height = kUnitHeight * scale;
  layout.columns = ceilDivide(layout.width, cell.width);
  layout.rows = ceilDivide(layout.height, cell.height);
  layout.column = (terminal.columns - layout.columns) / 2;
  layout.row = (terminal.rows - 1 - layout.rows) / 2;
  return layout;
}

}  // namespace whorls
