#pragma once
#include <cstdint>
#include <vector>

#include "display/PageMemory.h"
#include "display/Result.h"

namespace whorls::capture {

// How many image pixels, across and down, one page pixel becomes.
struct PixelBlock {
  int width = 1;
  int height = 1;
};

// The 4:3 still: 1600 x 1200, the smallest whole multiple of 320 x 200 that is 4:3.
constexpr PixelBlock kAspectBlock{5, 6};

// A PNG of one page, (320 x block.width) x (200 x block.height), indexed with the 16 palette
// colours as its palette, so each pixel's index is its colour index. With libpng it is 8-bit
// and compressed by libpng; without (the WebAssembly build) it is the terminal's own PNG writer's,
// 4-bit, and stored.
Result<std::vector<std::uint8_t>> encodePagePng(const PageMemory::Page& page,
                                                PixelBlock block = {});

}  // namespace whorls::capture
