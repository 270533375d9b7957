#pragma once
#include <algorithm>
#include <array>
#include <cstddef>

namespace whorls {

// Puts the changed cells of a frame, `changed[0, count)` in screen order, group after group into
// `byGroup`, keeping screen order within each group: group g is then byGroup[start[g],
// start[g + 1]). `groupOf` is indexed by cell.
template <typename Index, typename Group, std::size_t kCells, std::size_t kGroupsAndOne>
void sortIntoGroups(const std::array<Index, kCells>& changed, int count,
                    const std::array<Group, kCells>& groupOf, std::array<int, kGroupsAndOne>& start,
                    std::array<Index, kCells>& byGroup) {
  start.fill(0);
  for (int i = 0; i < count; ++i)
    ++start[groupOf[changed[i]] + 1];
  for (std::size_t g = 0; g + 1 < kGroupsAndOne; ++g)
    start[g + 1] += start[g];
  std::array<int, kGroupsAndOne - 1> next;
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (int i = 0; i < count; ++i) {
    const Index index = changed[i];
    byGroup[next[groupOf[index]]++] = index;
  }
}

}  // namespace whorls
