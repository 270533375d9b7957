#include "platform/terminal/pictures/TerminalFrameEncoder.h"

#include "platform/terminal/pictures/ChangedCells.h"

#include <algorithm>
#include <cstdlib>

namespace whorls {

namespace {

constexpr std::string_view kUpperHalfBlock = "\xe2\x96\x80";  // U+2580
constexpr std::string_view kFullBlock = "\xe2\x96\x88";       // U+2588

}  // namespace

// The changed cells of a frame sorted into groups by the colours they need. Groups 0 to 255 are
// the cells of upper colour g / 16 over lower colour g % 16; a cell of one colour joins a group
// whose foreground or background it is, or else group 256 + its colour, drawn as spaces on it
// whatever the foreground.
struct TerminalFrameEncoder::Plan {
  static constexpr int kCells = CellGrid::kMaxColumns * CellGrid::kMaxRows;
  static constexpr int kGroups = 256 + 16;
  static constexpr std::uint16_t kDone = 0xffff;
  static constexpr std::uint16_t kUnplaced = 0xfffe;

  static int cellIndex(int column, int row) { return row * CellGrid::kMaxColumns + column; }
  static Pen penOf(int group) {
    return group < 256 ? Pen{group / 16, group % 16} : Pen{-1, group - 256};
  }
  static bool fits(int group, int colour) {
    const Pen pen = penOf(group);
    return pen.foreground == colour || pen.background == colour;
  }

  std::array<std::uint16_t, kCells> changed;  // cell indices in screen order
  std::array<std::uint16_t, kCells> byGroup;  // the same, group after group
  std::array<std::uint16_t, kCells> group;    // by cell index: its group; kDone once drawn
  std::array<int, kGroups + 1> start;         // group g is byGroup[start[g], start[g + 1])
  std::array<bool, kGroups> used;
  std::array<std::uint16_t, kGroups> order;  // the groups in the order they are drawn
  int groups = 0;
};

TerminalFrameEncoder::TerminalFrameEncoder(ColourMode mode, ByteSink& sink)
    : ChangedCellEncoder(mode, sink), plan_(std::make_unique<Plan>()) {
  plan_->group.fill(Plan::kDone);
}

TerminalFrameEncoder::~TerminalFrameEncoder() = default;

void TerminalFrameEncoder::drawCells(const CellGrid& grid) {
  const PictureLayout& layout = grid.layout();
  Plan& plan = *plan_;
  int count = 0;
  for (int row = 0; row < layout.cellRows(); ++row) {
    for (int column = 0; column < layout.width; ++column) {
      if (!(grid.at(column, row) == shown_.at(column, row))) {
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
    if (plan.group[index] != Plan::kUnplaced || std::abs(other - index) != 1 ||
        other / CellGrid::kMaxColumns != index / CellGrid::kMaxColumns ||
        plan.group[other] == Plan::kUnplaced || !Plan::fits(plan.group[other], cells[index].upper))
      return;
    plan.group[index] = plan.group[other];
  };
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
      for (int g = 0; g < 256 && fallback[colour] < 0; ++g)
        if (plan.used[g] && g % 16 == colour) fallback[colour] = g;
      for (int g = 0; g < 256 && fallback[colour] < 0; ++g)
        if (plan.used[g] && g / 16 == colour) fallback[colour] = g;
      if (fallback[colour] < 0) fallback[colour] = 256 + colour;
      plan.used[fallback[colour]] = true;
    }
    plan.group[index] = static_cast<std::uint16_t>(fallback[colour]);
  }

  sortIntoGroups(plan.changed, count, plan.group, plan.start, plan.byGroup);

  // Each next group the one whose colours cost least to set from the last: groups that share a
  // foreground or a background follow each other.
  plan.groups = 0;
  Pen pen = writer_.pen();
  for (;;) {
    int best = -1, bestCost = 0;
    for (int g = 0; g < Plan::kGroups; ++g) {
      if (!plan.used[g]) continue;
      const Pen to = Plan::penOf(g);
      int cost = 0;
      if (to.foreground >= 0 && to.foreground != pen.foreground)
        cost += writer_.foregroundCost(to.foreground);
      if (to.background != pen.background) cost += writer_.backgroundCost(to.background);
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
    if (!penSet) {
      writer_.setPen(Plan::penOf(group));
      penSet = true;
    }
    const int column = index % CellGrid::kMaxColumns;
    const int row = index / CellGrid::kMaxColumns;
    // The cells passed over: those already right again, if the colours allow, and those still
    // to come with whatever is cheapest, as a later group writes them anyway.
    writer_.moveOrRewrite(
        layout.left + column, layout.top + row, layout.left,
        [&](int c) {
          const Glyph glyph = glyphFor(grid.at(c, row), writer_.pen());
          if (glyph != Glyph::None) return glyphCost(glyph);
          return plan.group[Plan::cellIndex(c, row)] != Plan::kDone ? 1
                                                                    : TerminalWriter::kNoRewrite;
        },
        [&](int c) {
          const Glyph glyph = glyphFor(grid.at(c, row), writer_.pen());
          putGlyph(glyph == Glyph::None ? Glyph::Space : glyph);
          if (glyph != Glyph::None) {
            plan.group[Plan::cellIndex(c, row)] = Plan::kDone;
            shown_.at(c, row) = grid.at(c, row);
          }
        });
    putGlyph(glyphFor(grid.at(column, row), writer_.pen()));
    plan.group[index] = Plan::kDone;
    shown_.at(column, row) = grid.at(column, row);
  }
}

void TerminalFrameEncoder::putGlyph(Glyph glyph) {
  switch (glyph) {
    case Glyph::Space:
      writer_.putGlyph(" ");
      break;
    case Glyph::UpperHalf:
      writer_.putGlyph(kUpperHalfBlock);
      break;
    case Glyph::Full:
      writer_.putGlyph(kFullBlock);
      break;
    case Glyph::None:
      break;
  }
}

}  // namespace whorls
