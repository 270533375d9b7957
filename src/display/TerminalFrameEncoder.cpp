/*
 * Turns a grid of two-pixel cells into escape sequences and block characters, at a low cost in
 * bytes. Each draw lists the cells that differ from shown_, planGroups sorts them by colour pair
 * and picks an order of pairs, and drawGroup sets the pen and writes each group. pen_,
 * cursorColumn_, cursorRow_ and shown_ mirror the terminal, so code that sends a colour, a move or
 * a cell must update them too, or later shortcuts start from a wrong state. The bytes gather in
 * the ByteSink until it fills or endFrame flushes it.
 */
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
  // Bits 1 and 4 swap and bit 2 stays: 1 gives 4, and 6 gives 2 + 1 = 3. Bit 8, brightness, is
  // dropped here and added by the constructor.
  return ((index & 1) ? 4 : 0) | (index & 2) | ((index & 4) ? 1 : 0);
}

}  // namespace

ColourMode colourModeFor(const char* colorterm) {
  // A string_view must not be built from a null pointer, so an unset variable is settled first.
  if (colorterm == nullptr) return ColourMode::Standard16;
  const std::string_view value = colorterm;
  return value == "truecolor" || value == "24bit" ? ColourMode::TrueColour : ColourMode::Standard16;
}

void ByteSink::flush() {
  // With nothing buffered the writer is not called at all. Otherwise its view points into buffer_,
  // which the next put() overwrites, so a writer must not keep it.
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
  // Digits come out lowest first and are then added in reverse. The do loop makes 0 give one
  // digit; the value must not be negative.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0)
    add(digits[--count]);
}

void TerminalFrameEncoder::Sequence::addCsi(int count, char final) {
  add("\x1b[");
  // Terminals read a missing count as 1, so CSI C moves one column. They commonly read 0 as 1 too,
  // so callers must not ask for a move of 0.
  if (count != 1) addNumber(count);
  add(final);
}

// The changed cells of a frame sorted into groups by the colours they need. Groups 0 to 255 are
// the cells of upper colour g / 16 over lower colour g % 16; a cell of one colour joins a group
// whose foreground or background it is, or else group 256 + its colour, drawn as spaces on it
// whatever the foreground.
struct TerminalFrameEncoder::Plan {
  static constexpr int kCells = CellGrid::kMaxColumns * CellGrid::kMaxRows;
  static constexpr int kGroups = 256 + 16;
  // Both marks lie above the highest group number, 271, so they cannot be mistaken for a group.
  static constexpr std::uint16_t kDone = 0xffff;
  static constexpr std::uint16_t kUnplaced = 0xfffe;

  static int cellIndex(int column, int row) { return row * CellGrid::kMaxColumns + column; }
  static Pen penOf(int group) {
    // Group 30 is foreground 1 on background 14; group 260 is any foreground on background 4.
    return group < 256 ? Pen{group / 16, group % 16} : Pen{-1, group - 256};
  }
  static bool fits(int group, int colour) {
    const Pen pen = penOf(group);
    return pen.foreground == colour || pen.background == colour;
  }

  std::array<std::uint16_t, kCells> changed;  // cell indices in screen order
  std::array<std::uint16_t, kCells> byGroup;  // the same, group after group
  // Between frames every entry is kDone. drawGroup relies on this when it looks at cells that did
  // not change, and restores it by marking each cell it draws.
  std::array<std::uint16_t, kCells> group;    // by cell index: its group; kDone once drawn
  std::array<int, kGroups + 1> start;         // group g is byGroup[start[g], start[g + 1])
  std::array<bool, kGroups> used;
  std::array<std::uint16_t, kGroups> order;  // the groups in the order they are drawn
  int groups = 0;
};

TerminalFrameEncoder::TerminalFrameEncoder(ColourMode mode, ByteSink& sink)
    : mode_(mode), sink_(sink), plan_(std::make_unique<Plan>()) {
  plan_->group.fill(Plan::kDone);
  for (int i = 0; i < 16; ++i) {
    const Rgb rgb = kPalette[i];
    Parameters& fg = foreground_[i];
    Parameters& bg = background_[i];
    // The colour parameters are built once, and their lengths serve as the costs in planGroups.
    // The longest, such as 38;2;255;255;255, takes 16 of the 20 characters.
    if (mode_ == ColourMode::TrueColour) {
      fg.length =
          std::snprintf(fg.text.data(), fg.text.size(), "38;2;%d;%d;%d", rgb.r, rgb.g, rgb.b);
      bg.length =
          std::snprintf(bg.text.data(), bg.text.size(), "48;2;%d;%d;%d", rgb.r, rgb.g, rgb.b);
    } else {
      // Bright colours sit 60 above the normal ones: index 9 has bit 8 and blue, so its foreground
      // is 30 + 60 + 4 = 94 and its background 104.
      const int bright = (i & 8) ? 60 : 0;
      fg.length =
          std::snprintf(fg.text.data(), fg.text.size(), "%d", 30 + bright + standardColour(i));
      bg.length =
          std::snprintf(bg.text.data(), bg.text.size(), "%d", 40 + bright + standardColour(i));
    }
  }
}

TerminalFrameEncoder::~TerminalFrameEncoder() = default;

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
  // The 0 parameter reset the foreground to the terminal's default, which is no palette index, so
  // it counts as unknown until setPen sends one.
  pen_ = Pen{-1, 0};
  cursorColumn_ = cursorRow_ = -1;
  // drawCells skips cells equal to shown_, so from here shown_ has to stand for the black screen
  // the erase left.
  shown_.reset(grid.layout());
  drawn_ = true;
  drawCells(grid);
  endFrame();
}

void TerminalFrameEncoder::drawChanges(const CellGrid& grid) {
  // The layouts must match before the comparison below, which reads both grids at the same
  // positions.
  if (!drawn_ || !(grid.layout() == shown_.layout())) return drawWhole(grid);
  const PictureLayout& layout = grid.layout();
  bool changed = false;
  for (int row = 0; row < layout.cellRows() && !changed; ++row) {
    const Cell* now = &grid.at(0, row);
    changed = !std::equal(now, now + layout.width, &shown_.at(0, row));
  }
  // Leaving before beginFrame keeps an unchanged picture from sending even an empty synchronized
  // frame.
  if (!changed) return;
  beginFrame();
  drawCells(grid);
  endFrame();
}

void TerminalFrameEncoder::drawCells(const CellGrid& grid) {
  const PictureLayout& layout = grid.layout();
  Plan& plan = *plan_;
  int count = 0;
  for (int row = 0; row < layout.cellRows(); ++row) {
    for (int column = 0; column < layout.width; ++column) {
      if (!(grid.at(column, row) == shown_.at(column, row))) {
        // Row by row, so the indices rise; planGroups needs that order to find neighbours side by
        // side in the list.
        plan.changed[count++] = static_cast<std::uint16_t>(Plan::cellIndex(column, row));
      }
    }
  }
  planGroups(grid, count);
  for (int i = 0; i < plan.groups; ++i)
    drawGroup(grid, plan.order[i]);
}

void TerminalFrameEncoder::planGroups(const CellGrid& grid, int count) {
  Plan& plan = *plan_;
  // Cells are read here by cellIndex, so the grid must store its rows kMaxColumns apart, however
  // narrow the layout is.
  const Cell* cells = &grid.at(0, 0);
  plan.used.fill(false);
  for (int i = 0; i < count; ++i) {
    const int index = plan.changed[i];
    const Cell cell = cells[index];
    if (cell.upper != cell.lower) {
      const int group = cell.upper * 16 + cell.lower;
      plan.group[index] = static_cast<std::uint16_t>(group);
      plan.used[group] = true;
    } else {
      plan.group[index] = Plan::kUnplaced;
    }
  }
  // A cell of one colour next to a changed cell whose colours it shares goes with it, so that
  // neither needs a cursor move of its own.
  auto joinNeighbour = [&](int i, int neighbour) {
    const int index = plan.changed[i];
    const int other = plan.changed[neighbour];
    // Indices that differ by 1 can still be the end of one row and the start of the next, hence
    // the row test as well.
    if (plan.group[index] != Plan::kUnplaced || std::abs(other - index) != 1 ||
        other / CellGrid::kMaxColumns != index / CellGrid::kMaxColumns ||
        plan.group[other] == Plan::kUnplaced || !Plan::fits(plan.group[other], cells[index].upper))
      return;
    plan.group[index] = plan.group[other];
  };
  // Two passes carry a group along a whole run. If columns 3 to 5 are plain colour 2 and column 6
  // is 2 over 0, group 32, the first pass finds nothing to their left; the second gives group 32
  // to 5, then 4, then 3.
  for (int i = 1; i < count; ++i)
    joinNeighbour(i, i - 1);
  for (int i = count - 2; i >= 0; --i)
    joinNeighbour(i, i + 1);
  // The others join any group that has their colour, as a space where they can.
  std::array<int, 16> fallback;
  fallback.fill(-1);
  for (int i = 0; i < count; ++i) {
    const int index = plan.changed[i];
    if (plan.group[index] != Plan::kUnplaced) continue;
    const int colour = cells[index].upper;
    if (fallback[colour] < 0) {
      // A matching background is sought first because a space is 1 byte and a full block 3. For
      // colour 2, group 18 (1 over 2) wins over group 33 (2 over 1). The answer is kept for later
      // cells of that colour.
      for (int g = 0; g < 256 && fallback[colour] < 0; ++g)
        if (plan.used[g] && g % 16 == colour) fallback[colour] = g;
      for (int g = 0; g < 256 && fallback[colour] < 0; ++g)
        if (plan.used[g] && g / 16 == colour) fallback[colour] = g;
      if (fallback[colour] < 0) fallback[colour] = 256 + colour;
      plan.used[fallback[colour]] = true;
    }
    plan.group[index] = static_cast<std::uint16_t>(fallback[colour]);
  }

  // Sorted by group, keeping screen order within each.
  plan.start.fill(0);
  // A counting sort: each count goes one slot up, so that the running sum turns start[g] into the
  // group's first position. With 2 cells in group 5 and 3 in group 9, start[9] is 2 and start[10]
  // is 5.
  for (int i = 0; i < count; ++i)
    ++plan.start[plan.group[plan.changed[i]] + 1];
  for (int g = 0; g < Plan::kGroups; ++g)
    plan.start[g + 1] += plan.start[g];
  std::array<int, Plan::kGroups> next;
  // Filling advances a copy, because drawGroup still needs start as the bounds of each group.
  std::copy(plan.start.begin(), plan.start.end() - 1, next.begin());
  for (int i = 0; i < count; ++i) {
    const std::uint16_t index = plan.changed[i];
    plan.byGroup[next[plan.group[index]]++] = index;
  }

  // Each next group the one whose colours cost least to set from the last: groups that share a
  // foreground or a background follow each other.
  plan.groups = 0;
  // A simulated pen, starting from the colours really set; pen_ itself changes when setPen sends
  // something.
  Pen pen = pen_;
  for (;;) {
    int best = -1, bestCost = 0;
    for (int g = 0; g < Plan::kGroups; ++g) {
      if (!plan.used[g]) continue;
      const Pen to = Plan::penOf(g);
      int cost = 0;
      if (to.foreground >= 0 && to.foreground != pen.foreground)
        cost += foreground_[to.foreground].length;
      if (to.background != pen.background) cost += background_[to.background].length;
      // On equal cost the lower group number stays. Each round clears one used flag, so the loop
      // ends when none is left.
      if (best < 0 || cost < bestCost) {
        best = g;
        bestCost = cost;
      }
    }
    if (best < 0) break;
    plan.used[best] = false;
    plan.order[plan.groups++] = static_cast<std::uint16_t>(best);
    const Pen to = Plan::penOf(best);
    if (to.foreground >= 0) pen.foreground = to.foreground;
    pen.background = to.background;
  }
}

TerminalFrameEncoder::Glyph TerminalFrameEncoder::glyphFor(const Cell& cell, const Pen& pen) const {
  if (cell.upper != cell.lower) {
    return pen.foreground == cell.upper && pen.background == cell.lower ? Glyph::UpperHalf
                                                                        : Glyph::None;
  }
  // Space is tested before the full block because it is shorter. An unknown colour, -1, matches no
  // cell.
  if (pen.background == cell.upper) return Glyph::Space;
  if (pen.foreground == cell.upper) return Glyph::Full;
  return Glyph::None;
}

void TerminalFrameEncoder::drawGroup(const CellGrid& grid, int group) {
  Plan& plan = *plan_;
  const PictureLayout& layout = grid.layout();
  bool penSet = false;
  for (int k = plan.start[group]; k < plan.start[group + 1]; ++k) {
    const int index = plan.byGroup[k];
    if (plan.group[index] == Plan::kDone) continue;  // drawn on the way to another cell
    // The pen is set at the first cell still to be drawn, so a group whose cells were all written
    // on the way to others sends no colours.
    if (!penSet) {
      setPen(Plan::penOf(group));
      penSet = true;
    }
    const int column = index % CellGrid::kMaxColumns;
    const int row = index / CellGrid::kMaxColumns;
    const int terminalColumn = layout.left + column;
    const int terminalRow = layout.top + row;
    bool moved = false;
    if (cursorRow_ == terminalRow && cursorColumn_ >= layout.left &&
        cursorColumn_ < terminalColumn) {
      // Writing the cells in between can be shorter than a jump: those already right again, if
      // the colours allow, and those still to come with whatever is cheapest, as a later group
      // writes them anyway.
      Sequence jump;
      horizontalMove(jump, cursorColumn_, terminalColumn);
      const int from = cursorColumn_ - layout.left;
      int cost = 0;
      // The count stops once it reaches the length of the jump. Crossing three cells as spaces
      // costs 3 bytes against 4 for CSI 3 C, so they are written; a single full block ties with
      // CSI C at 3, and the jump is taken.
      for (int c = from; c < column && cost < jump.length; ++c) {
        const Glyph glyph = glyphFor(grid.at(c, row), pen_);
        if (glyph != Glyph::None) {
          cost += glyphCost(glyph);
        } else if (plan.group[Plan::cellIndex(c, row)] != Plan::kDone) {
          cost += 1;
        } else {
          // This cell is already right and the pen cannot reproduce it, so writing over it would
          // spoil it; a cost equal to the jump rules that out.
          cost = jump.length;
        }
      }
      if (cost < jump.length) {
        for (int c = from; c < column; ++c) {
          const Glyph glyph = glyphFor(grid.at(c, row), pen_);
          // A space in place of None leaves a wrong cell for the moment. It is not marked done and
          // shown_ is not updated, so its own group still draws it.
          putGlyph(glyph == Glyph::None ? Glyph::Space : glyph);
          if (glyph != Glyph::None) {
            plan.group[Plan::cellIndex(c, row)] = Plan::kDone;
            shown_.at(c, row) = grid.at(c, row);
          }
        }
        moved = true;
      } else {
        sink_.put(std::string_view(jump.bytes.data(), jump.length));
        // horizontalMove only builds bytes, so the tracked column is set by hand.
        cursorColumn_ = terminalColumn;
        moved = true;
      }
    }
    if (!moved) moveTo(terminalColumn, terminalRow);
    // The pen fits every cell of its group, so the glyph here is not None.
    putGlyph(glyphFor(grid.at(column, row), pen_));
    plan.group[index] = Plan::kDone;
    shown_.at(column, row) = grid.at(column, row);
  }
}

void TerminalFrameEncoder::setPen(const Pen& to) {
  const bool foreground = to.foreground >= 0 && to.foreground != pen_.foreground;
  // A colour of -1 in the wanted pen leaves the current one alone, and pen_ keeps its value.
  const bool background = to.background >= 0 && to.background != pen_.background;
  if (!foreground && !background) return;
  sink_.put("\x1b[");
  if (foreground) {
    const Parameters& p = foreground_[to.foreground];
    sink_.put(std::string_view(p.text.data(), p.length));
    pen_.foreground = to.foreground;
  }
  if (background) {
    if (foreground) sink_.put(';');
    const Parameters& p = background_[to.background];
    sink_.put(std::string_view(p.text.data(), p.length));
    pen_.background = to.background;
  }
  sink_.put('m');
}

void TerminalFrameEncoder::putGlyph(Glyph glyph) {
  switch (glyph) {
    case Glyph::Space:
      sink_.put(' ');
      break;
    case Glyph::UpperHalf:
      sink_.put(kUpperHalfBlock);
      break;
    case Glyph::Full:
      sink_.put(kFullBlock);
      break;
    // No byte is written, yet the column below still advances, so callers must pass a real glyph.
    case Glyph::None:
      break;
  }
  // After the last column the cursor waits to wrap, and where it stands then differs between
  // terminals: the next move must not start from there.
  if (++cursorColumn_ >= shown_.layout().terminal.columns) cursorColumn_ = cursorRow_ = -1;
}

void TerminalFrameEncoder::horizontalMove(Sequence& out, int from, int to) const {
  if (from == to) return;
  Sequence best;
  // Columns count from 0 here and from 1 in the terminal. This absolute form is the one to beat; a
  // candidate must be strictly shorter.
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
    // A carriage return alone reaches column 0 in 1 byte, against 3 for CSI G.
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
  // Parameters left out mean 1: the top left corner is CSI H, and row 0, column 4 is CSI ;5H.
  if (row > 0) best.addNumber(row + 1);
  if (column > 0) {
    best.add(';');
    best.addNumber(column + 1);
  }
  best.add('H');
  auto consider = [&best](const Sequence& candidate) {
    if (candidate.length < best.length) best = candidate;
  };
  // Relative moves need a known starting point; without one the absolute form is sent.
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
        // CSI E also returns to column 0, so the sideways part starts there. From row 3, column 40
        // to row 4, column 0 it takes 3 bytes, against 4 for CSI 5 H.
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
