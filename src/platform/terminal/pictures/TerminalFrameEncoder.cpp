#include "platform/terminal/pictures/TerminalFrameEncoder.h"

namespace whorls {

void TerminalFrameEncoder::placeCells(const CellGrid& grid, int count) {
  Plan& plan = *plan_;
  const Cell* cells = &grid.at(0, 0);
  std::array<bool, kGroups> used{};
  for (int i = 0; i < count; ++i) {
    const int index = plan.changed[i];
    const Cell cell = cells[index];
    if (cell.upper != cell.lower) {
      const int group = cell.upper * 16 + cell.lower;
      plan.group[index] = static_cast<std::uint16_t>(group);
      used[group] = true;
    }
  }
  // A cell of one colour next to a changed cell whose colours it shares goes with it.
  joinNeighbours(count, 1, [&](int index, int group) {
    const Pen pen = penOf(group);
    return pen.foreground == cells[index].upper || pen.background == cells[index].upper;
  });
  // The others join any group that has their colour, as a space where they can.
  std::array<int, 16> fallback;
  fallback.fill(-1);
  for (int i = 0; i < count; ++i) {
    const int index = plan.changed[i];
    if (plan.group[index] != Plan::kUnplaced) continue;
    const int colour = cells[index].upper;
    if (fallback[colour] < 0) {
      for (int g = 0; g < 256 && fallback[colour] < 0; ++g)
        if (used[g] && g % 16 == colour) fallback[colour] = g;
      for (int g = 0; g < 256 && fallback[colour] < 0; ++g)
        if (used[g] && g / 16 == colour) fallback[colour] = g;
      if (fallback[colour] < 0) fallback[colour] = 256 + colour;
      used[fallback[colour]] = true;
    }
    plan.group[index] = static_cast<std::uint16_t>(fallback[colour]);
  }
  orderGroups(used);
}

void TerminalFrameEncoder::orderGroups(const std::array<bool, kGroups>& used) {
  // Each next group the one whose colours cost least to set from the last: groups that share a
  // foreground or a background follow each other.
  Plan& plan = *plan_;
  std::array<bool, kGroups> left = used;
  plan.groups = 0;
  Pen pen = writer_.pen();
  for (;;) {
    int best = -1, bestCost = 0;
    for (int g = 0; g < kGroups; ++g) {
      if (!left[g]) continue;
      const Pen to = penOf(g);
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
    left[best] = false;
    plan.order[plan.groups++] = static_cast<std::uint16_t>(best);
    const Pen to = penOf(best);
    if (to.foreground >= 0) pen.foreground = to.foreground;
    pen.background = to.background;
  }
}

}  // namespace whorls
