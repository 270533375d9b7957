#pragma once
// The pages the playback cycles through, from the animation itself, for the benchmarks of what
// a backend does with them.

#include <array>

#include "display/PageMemory.h"

namespace whorls::bench {

constexpr int kCyclePages = 6;
constexpr int kDefaultHoldCount = 23;

// Pages 1 to 6 as the playback shows them, drawn once.
const std::array<PageMemory::Page, kCyclePages>& playbackPages();

}  // namespace whorls::bench
