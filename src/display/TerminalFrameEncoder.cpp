#include "display/TerminalFrameEncoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "display/Palette.h"

namespace whorls {

namespace {

constexpr std::string_view kBeginSynchronized = "\x1b[?2026h";
constexpr std::string_view kEndSynchronized = "\x1b[?2026l";
constexpr std::string_view kUpperHalfBlock = "\xe2\x96\x80";  // U+2580
constexpr std::string_view kFullBlock = "\xe2\x96\x88";       // U+2588

// The palette numbers its colour bits blue 1, green 2, red 4; the terminal's standard colours
// number them red 1, green 2, blue 4.
int standardColour(int index) {
  return ((index & 1) ? 4 : 0) | (index & 2) | ((index & 4) ? 1 : 0);
}

}  // namespace

ColourMode colourModeFor(const char* colorterm) {
  if (colorterm == nullptr) return ColourMode::Standard16;
  const std::string_view value = colorterm;
  return value == "truecolor" || value == "24bit" ? ColourMode::TrueColour : ColourMode::Standard16;
}

void ByteSink::flush() {
  if (used_ == 0) return;
  writer_(std::string_view(buffer_.data(), used_));
  used_ = 0;
}

void TerminalFrameEncoder::Sequence::add(std::string_view text) {
  for (char byte : text)
    add(byte);
}

void TerminalFrameEncoder::Sequence::addNumber(int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0)
    add(digits[--count]);
}

void TerminalFrameEncoder::Sequence::addCsi(int count, char final) {
  add("\x1b[");
  if (count != 1) addNumber(count);
  add(final);
}

TerminalFrameEncoder::TerminalFrameEncoder(ColourMode mode, ByteSink& sink)
    : mode_(mode), sink_(sink) {
  for (int i = 0; i < 16; ++i) {
    const Rgb rgb = kPalette[i];
    Parameters& fg = foreground_[i];
    Parameters& bg = background_[i];
    if (mode_ == ColourMode::TrueColour) {
      fg.length =
          std::snprintf(fg.text.data(), fg.text.size(), "38;2;%d;%d;%d", rgb.r, rgb.g, rgb.b);
      bg.length =
          std::snprintf(bg.text.data(), bg.text.size(), "48;2;%d;%d;%d", rgb.r, rgb.g, rgb.b);
    } else {
      const int bright = (i & 8) ? 60 : 0;
      fg.length =
          std::snprintf(fg.text.data(), fg.text.size(), "%d", 30 + bright + standardColour(i));
      bg.length =
          std::snprintf(bg.text.data(), bg.text.size(), "%d", 40 + bright + standardColour(i));
    }
  }
}

void TerminalFrameEncoder::beginFrame() {
  sink_.put(kBeginSynchronized);
}

void TerminalFrameEncoder::endFrame() {
  sink_.put(kEndSynchronized);
  sink_.flush();
}

void TerminalFrameEncoder::drawWhole(const CellGrid& grid) {
  beginFrame();
  // Erasing with a black background set paints the margins black too.
  sink_.put("\x1b[0;");
  sink_.put(std::string_view(background_[0].text.data(), background_[0].length));
  sink_.put("m\x1b[2J");
  pen_ = Pen{-1, 0, false};
  cursorColumn_ = cursorRow_ = -1;
  shown_.reset(grid.layout());
  drawn_ = true;
  drawCells(grid);
  endFrame();
}

void TerminalFrameEncoder::drawChanges(const CellGrid& grid) {
  if (!drawn_ || !(grid.layout() == shown_.layout())) return drawWhole(grid);
  const PictureLayout& layout = grid.layout();
  bool changed = false;
  for (int row = 0; row < layout.cellRows() && !changed; ++row) {
    const Cell* now = &grid.at(0, row);
    changed = !std::equal(now, now + layout.width, &shown_.at(0, row));
  }
  if (!changed) return;
  beginFrame();
  drawCells(grid);
  endFrame();
}

void TerminalFrameEncoder::drawCells(const CellGrid& grid) {
  const PictureLayout& layout = grid.layout();
  for (int row = 0; row < layout.cellRows(); ++row) {
    const int terminalRow = layout.top + row;
    for (int column = 0; column < layout.width; ++column) {
      if (grid.at(column, row) == shown_.at(column, row)) continue;
      const int terminalColumn = layout.left + column;
      if (cursorRow_ == terminalRow && cursorColumn_ >= layout.left &&
          cursorColumn_ < terminalColumn) {
        // Writing the few unchanged cells in between again can be shorter than a jump.
        Sequence jump;
        horizontalMove(jump, cursorColumn_, terminalColumn);
        int cost = 0;
        Pen pen = pen_;
        for (int c = cursorColumn_ - layout.left; c < column && cost < jump.length; ++c) {
          const Stroke stroke = strokeFor(shown_.at(c, row), pen);
          cost += stroke.cost;
          pen = stroke.pen;
        }
        if (cost < jump.length) {
          for (int c = cursorColumn_ - layout.left; c < column; ++c)
            paint(shown_.at(c, row));
        } else {
          sink_.put(std::string_view(jump.bytes.data(), jump.length));
          cursorColumn_ = terminalColumn;
        }
      } else {
        moveTo(terminalColumn, terminalRow);
      }
      paint(grid.at(column, row));
      shown_.at(column, row) = grid.at(column, row);
    }
  }
}

int TerminalFrameEncoder::penCost(const Pen& from, const Pen& to) const {
  int parameters = 0;
  int length = 0;
  if (to.reverse != from.reverse) {
    ++parameters;
    length += to.reverse ? 1 : 2;  // "7" or "27"
  }
  if (to.foreground != from.foreground) {
    ++parameters;
    length += foreground_[to.foreground].length;
  }
  if (to.background != from.background) {
    ++parameters;
    length += background_[to.background].length;
  }
  // ESC [ ... m, with a ";" between parameters.
  return parameters == 0 ? 0 : 3 + length + parameters - 1;
}

TerminalFrameEncoder::Stroke TerminalFrameEncoder::strokeFor(const Cell& cell,
                                                             const Pen& pen) const {
  Stroke best{Glyph::UpperHalf, pen, -1};
  auto consider = [&](Glyph glyph, const Pen& to, int glyphBytes) {
    const int cost = penCost(pen, to) + glyphBytes;
    if (best.cost < 0 || cost < best.cost) best = Stroke{glyph, to, cost};
  };
  // Reverse video swaps the two colours for a single parameter, where setting both anew would
  // take two 24-bit colours: the figure's dots change between the upper and the lower half.
  for (const bool reverse : {pen.reverse, !pen.reverse}) {
    if (reverse) {
      consider(Glyph::UpperHalf, Pen{cell.lower, cell.upper, true}, 3);
    } else {
      consider(Glyph::UpperHalf, Pen{cell.upper, cell.lower, false}, 3);
    }
    if (cell.upper != cell.lower) continue;
    if (reverse) {
      consider(Glyph::Space, Pen{cell.upper, pen.background, true}, 1);
      consider(Glyph::Full, Pen{pen.foreground, cell.upper, true}, 3);
    } else {
      consider(Glyph::Space, Pen{pen.foreground, cell.upper, false}, 1);
      consider(Glyph::Full, Pen{cell.upper, pen.background, false}, 3);
    }
  }
  return best;
}

void TerminalFrameEncoder::paint(const Cell& cell) {
  const Stroke stroke = strokeFor(cell, pen_);
  const Pen& to = stroke.pen;
  if (to.reverse != pen_.reverse || to.foreground != pen_.foreground ||
      to.background != pen_.background) {
    sink_.put("\x1b[");
    bool first = true;
    auto parameter = [&](std::string_view text) {
      if (!first) sink_.put(';');
      sink_.put(text);
      first = false;
    };
    if (to.reverse != pen_.reverse) parameter(to.reverse ? "7" : "27");
    if (to.foreground != pen_.foreground) {
      const Parameters& p = foreground_[to.foreground];
      parameter(std::string_view(p.text.data(), p.length));
    }
    if (to.background != pen_.background) {
      const Parameters& p = background_[to.background];
      parameter(std::string_view(p.text.data(), p.length));
    }
    sink_.put('m');
  }
  switch (stroke.glyph) {
    case Glyph::Space:
      sink_.put(' ');
      break;
    case Glyph::UpperHalf:
      sink_.put(kUpperHalfBlock);
      break;
    case Glyph::Full:
      sink_.put(kFullBlock);
      break;
  }
  pen_ = to;
  // After the last column the cursor waits to wrap, and where it stands then differs between
  // terminals: the next move must not start from there.
  if (++cursorColumn_ >= shown_.layout().terminal.columns) cursorColumn_ = cursorRow_ = -1;
}

void TerminalFrameEncoder::horizontalMove(Sequence& out, int from, int to) const {
  if (from == to) return;
  Sequence best;
  best.addCsi(to + 1, 'G');
  auto consider = [&best](const Sequence& candidate) {
    if (candidate.length < best.length) best = candidate;
  };
  Sequence relative;
  if (to > from) {
    relative.addCsi(to - from, 'C');
  } else if (from - to <= 2) {
    for (int i = to; i < from; ++i)
      relative.add('\b');
  } else {
    relative.addCsi(from - to, 'D');
  }
  consider(relative);
  if (to < from) {
    Sequence fromStart;
    fromStart.add('\r');
    if (to > 0) fromStart.addCsi(to, 'C');
    consider(fromStart);
  }
  out.add(std::string_view(best.bytes.data(), best.length));
}

void TerminalFrameEncoder::moveTo(int column, int row) {
  if (cursorColumn_ == column && cursorRow_ == row) return;
  Sequence best;
  best.add("\x1b[");
  if (row > 0) best.addNumber(row + 1);
  if (column > 0) {
    best.add(';');
    best.addNumber(column + 1);
  }
  best.add('H');
  auto consider = [&best](const Sequence& candidate) {
    if (candidate.length < best.length) best = candidate;
  };
  if (cursorColumn_ >= 0 && cursorRow_ >= 0) {
    if (row == cursorRow_) {
      Sequence across;
      horizontalMove(across, cursorColumn_, column);
      consider(across);
    } else {
      Sequence vertical;
      vertical.addCsi(std::abs(row - cursorRow_), row > cursorRow_ ? 'B' : 'A');
      horizontalMove(vertical, cursorColumn_, column);
      consider(vertical);
      Sequence toRow;
      toRow.addCsi(row + 1, 'd');
      horizontalMove(toRow, cursorColumn_, column);
      consider(toRow);
      if (row > cursorRow_) {
        Sequence nextLine;
        nextLine.addCsi(row - cursorRow_, 'E');
        horizontalMove(nextLine, 0, column);
        consider(nextLine);
      }
    }
  }
  sink_.put(std::string_view(best.bytes.data(), best.length));
  cursorColumn_ = column;
  cursorRow_ = row;
}

}  // namespace whorls
