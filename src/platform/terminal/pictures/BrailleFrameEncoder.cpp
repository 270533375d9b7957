#include "platform/terminal/pictures/BrailleFrameEncoder.h"

namespace whorls {

namespace {
constexpr int kBlank = BrailleFrameEncoder::kBlank;
constexpr int kGroups = 17;
// A blank cell goes with a changed cell of a colour this close on its row: the group's walk
// passes it, often writing it as a space in between for less than the blank's own cursor move.
constexpr int kJoinDistance = 4;
}  // namespace

void BrailleFrameEncoder::placeCells(const BrailleGrid& grid, int count) {
  Plan& plan = *plan_;
  for (int i = 0; i < count; ++i) {
    const int index = plan.changed[i];
    const BrailleCell& cell =
        grid.at(index % BrailleGrid::kMaxColumns, index / BrailleGrid::kMaxColumns);
    if (cell.dots) plan.group[index] = cell.colour;
  }
  // A blank cell near a changed cell of a colour goes with it: a space needs no colour.
  joinNeighbours(count, kJoinDistance, [](int, int) { return true; });
  for (int i = 0; i < count; ++i) {
    if (plan.group[plan.changed[i]] == Plan::kUnplaced) plan.group[plan.changed[i]] = kBlank;
  }
  // The colour the terminal has already set first; the blanks last, as the colours' groups may
  // write some of them on their way.
  plan.groups = 0;
  const int current = writer_.pen().foreground;
  if (current >= 0) plan.order[plan.groups++] = static_cast<std::uint16_t>(current);
  for (int g = 0; g < kGroups; ++g) {
    if (g != current) plan.order[plan.groups++] = static_cast<std::uint16_t>(g);
  }
}

}  // namespace whorls
