#include "platform/terminal/pictures/BrailleFrameEncoder.h"

#include "platform/terminal/pictures/ChangedCells.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace whorls {

namespace {
// A blank cell goes with a changed cell of a colour this close on its row: the group's walk
// passes it, often writing it as a space in between for less than the blank's own cursor move.
constexpr int kJoinDistance = 4;
}  // namespace

// The changed cells of a frame sorted into groups: group c < 16 the cells of colour c, and
// group kBlank the cells without dots that no nearby cell took along.
struct BrailleFrameEncoder::Plan {
  static constexpr int kCells = BrailleGrid::kMaxColumns * BrailleGrid::kMaxRows;
  static constexpr int kBlank = 16;
  static constexpr int kGroups = 17;
  static constexpr std::uint8_t kDone = 0xff;

  static int cellIndex(int column, int row) { return row * BrailleGrid::kMaxColumns + column; }

  std::array<std::uint16_t, kCells> changed;  // cell indices in screen order
  std::array<std::uint16_t, kCells> byGroup;  // the same, group after group
  std::array<std::uint8_t, kCells> group;     // by cell index: its group; kDone once drawn
  std::array<int, kGroups + 1> start;         // group g is byGroup[start[g], start[g + 1])
};

BrailleFrameEncoder::BrailleFrameEncoder(ColourMode mode, ByteSink& sink)
    : ChangedCellEncoder(mode, sink), plan_(std::make_unique<Plan>()) {
  plan_->group.fill(Plan::kDone);
}

BrailleFrameEncoder::~BrailleFrameEncoder() = default;

void BrailleFrameEncoder::drawCells(const BrailleGrid& grid) {
  const BrailleLayout& layout = grid.layout();
  Plan& plan = *plan_;
  int count = 0;
  for (int row = 0; row < layout.cellRows(); ++row) {
    for (int column = 0; column < layout.cellColumns(); ++column) {
      if (!(grid.at(column, row) == shown_.at(column, row))) {
        const int index = Plan::cellIndex(column, row);
        plan.changed[count++] = static_cast<std::uint16_t>(index);
        const BrailleCell& cell = grid.at(column, row);
        plan.group[index] = static_cast<std::uint8_t>(cell.dots ? cell.colour : Plan::kBlank);
      }
    }
  }
  // A blank cell near a changed cell of a colour goes with it: a space needs no colour.
  auto joinNeighbour = [&](int i, int neighbour) {
    const int index = plan.changed[i];
    const int other = plan.changed[neighbour];
    if (plan.group[index] == Plan::kBlank && std::abs(other - index) <= kJoinDistance &&
        other / BrailleGrid::kMaxColumns == index / BrailleGrid::kMaxColumns &&
        plan.group[other] != Plan::kBlank)
      plan.group[index] = plan.group[other];
  };
  for (int i = 1; i < count; ++i)
    joinNeighbour(i, i - 1);
  for (int i = count - 2; i >= 0; --i)
    joinNeighbour(i, i + 1);

  sortIntoGroups(plan.changed, count, plan.group, plan.start, plan.byGroup);

  // The colour the terminal has already set first; the blanks last, as the colours' groups may
  // write some of them on their way.
  const int current = writer_.pen().foreground;
  if (current >= 0) drawGroup(grid, current);
  for (int g = 0; g < Plan::kGroups; ++g) {
    if (g != current) drawGroup(grid, g);
  }
}

int BrailleFrameEncoder::glyphCost(const BrailleCell& cell) const {
  if (cell.dots == 0) return 1;
  return cell.colour == writer_.pen().foreground ? 3 : 0;
}

void BrailleFrameEncoder::putGlyph(const BrailleCell& cell) {
  if (cell.dots == 0) return writer_.putGlyph(" ");
  // U+2800 + dots in UTF-8.
  const char bytes[3] = {'\xe2', static_cast<char>(0xa0 | (cell.dots >> 6)),
                         static_cast<char>(0x80 | (cell.dots & 0x3f))};
  writer_.putGlyph(std::string_view(bytes, 3));
}

void BrailleFrameEncoder::drawGroup(const BrailleGrid& grid, int group) {
  Plan& plan = *plan_;
  const BrailleLayout& layout = grid.layout();
  bool penSet = false;
  for (int k = plan.start[group]; k < plan.start[group + 1]; ++k) {
    const int index = plan.byGroup[k];
    if (plan.group[index] == Plan::kDone) continue;  // drawn on the way to another cell
    if (!penSet && group != Plan::kBlank) {
      writer_.setPen({group, 0});
      penSet = true;
    }
    const int column = index % BrailleGrid::kMaxColumns;
    const int row = index / BrailleGrid::kMaxColumns;
    // The cells passed over: those already right again, or blank, and those still to come
    // with a space, as a later group writes them anyway.
    writer_.moveOrRewrite(
        layout.left + column, layout.top + row, layout.left,
        [&](int c) {
          const int glyph = glyphCost(grid.at(c, row));
          if (glyph > 0) return glyph;
          return plan.group[Plan::cellIndex(c, row)] != Plan::kDone ? 1
                                                                    : TerminalWriter::kNoRewrite;
        },
        [&](int c) {
          const BrailleCell& cell = grid.at(c, row);
          if (glyphCost(cell) > 0) {
            putGlyph(cell);
            plan.group[Plan::cellIndex(c, row)] = Plan::kDone;
            shown_.at(c, row) = cell;
          } else {
            putGlyph(BrailleCell{});
          }
        });
    putGlyph(grid.at(column, row));
    plan.group[index] = Plan::kDone;
    shown_.at(column, row) = grid.at(column, row);
  }
}

}  // namespace whorls
