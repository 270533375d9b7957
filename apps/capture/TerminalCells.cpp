/*
 * Parses a terminal size and dumps the six playback pages as text, as they would look on a
 * terminal of that size. Both dumps follow one path: the picture is resized once, each page is
 * rendered into a grid, and the whole screen is walked row by row. The layout's left and top
 * offsets turn screen positions into grid positions, and a position outside the picture gets a
 * default cell.
 */
#include "capture/TerminalCells.h"

#include <charconv>
#include <optional>

namespace whorls::capture {

namespace {

std::optional<int> side(std::string_view text) {
  int number = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character that is no digit, so the end pointer must reach the
  // end of the text: "80a" parses as 80 but is refused here. A number too big for int fails
  // through ec.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || number < 1 ||
      number > kMaxTerminalCellsSide)
    return std::nullopt;
  return number;
}

}  // namespace

Result<TerminalSize> parseTerminalSize(std::string_view text) {
  // The split is at the first 'x', so "80x25x3" leaves "25x3" for the rows, which side() refuses.
  const std::size_t x = text.find('x');
  const auto columns = x == std::string_view::npos ? std::nullopt : side(text.substr(0, x));
  const auto rows = x == std::string_view::npos ? std::nullopt : side(text.substr(x + 1));
  if (!columns || !rows) {
    return Result<TerminalSize>::failure("a terminal size is COLUMNSxROWS, each from 1 to " +
                                         std::to_string(kMaxTerminalCellsSide) + ", not '" +
                                         std::string(text) + "'");
  }
  return TerminalSize{*columns, *rows};
}

std::string cellsFileName(TerminalSize size) {
  return "cells-" + std::to_string(size.columns) + "x" + std::to_string(size.rows) + ".txt";
}

std::string brailleFileName(TerminalSize size) {
  return "braille-" + std::to_string(size.columns) + "x" + std::to_string(size.rows) + ".txt";
}

std::string terminalCellsText(const PageMemory& pages, TerminalSize size) {
  constexpr char kDigits[] = "0123456789abcdef";
  TerminalPicture picture;
  picture.resize(size);
  const PictureLayout& layout = picture.layout();
  CellGrid grid;
  std::string text =
      "terminal " + std::to_string(size.columns) + "x" + std::to_string(size.rows) + "\n";
  for (int page = 1; page <= 6; ++page) {
    picture.render(pages.page(page), grid);
    text += "page " + std::to_string(page) + "\n";
    for (int row = 0; row < size.rows; ++row) {
      for (int column = 0; column < size.columns; ++column) {
        // With layout.left 4, screen column 3 gives c = -1, outside the picture, and column 4
        // gives c = 0, its first cell. The range test must come before grid.at().
        const int c = column - layout.left, r = row - layout.top;
        const bool inPicture = c >= 0 && c < layout.width && r >= 0 && r < layout.cellRows();
        const Cell cell = inPicture ? grid.at(c, r) : Cell{};
        text += kDigits[cell.upper];
        text += kDigits[cell.lower];
      }
      text += '\n';
    }
  }
  return text;
}

std::string brailleCellsText(const PageMemory& pages, TerminalSize size) {
  constexpr char kDigits[] = "0123456789abcdef";
  BraillePicture picture;
  picture.resize(size);
  const BrailleLayout& layout = picture.layout();
  // Being static, the one grid is shared by all calls, so calls must not overlap.
  static BrailleGrid grid;
  std::string text =
      "braille " + std::to_string(size.columns) + "x" + std::to_string(size.rows) + "\n";
  for (int page = 1; page <= 6; ++page) {
    picture.render(pages.page(page), grid);
    text += "page " + std::to_string(page) + "\n";
    auto cellAt = [&](int column, int row) {
      const int c = column - layout.left, r = row - layout.top;
      const bool inPicture = c >= 0 && c < layout.cellColumns() && r >= 0 && r < layout.cellRows();
      return inPicture ? grid.at(c, r) : BrailleCell{};
    };
    for (int row = 0; row < size.rows; ++row) {
      for (int column = 0; column < size.columns; ++column) {
        const BrailleCell cell = cellAt(column, row);
        if (cell.dots == 0) {
          text += ' ';
        } else {
          // Braille patterns start at U+2800 and the dot bits are added to that, which makes three
          // UTF-8 bytes: e2, then the top two dot bits, then the low six. Dots ff give e2 a3 bf,
          // U+28FF.
          text += '\xe2';
          text += static_cast<char>(0xa0 | (cell.dots >> 6));
          text += static_cast<char>(0x80 | (cell.dots & 0x3f));
        }
      }
      text += '\n';
    }
    for (int row = 0; row < size.rows; ++row) {
      for (int column = 0; column < size.columns; ++column)
        text += kDigits[cellAt(column, row).colour];
      text += '\n';
    }
  }
  return text;
}

}  // namespace whorls::capture
