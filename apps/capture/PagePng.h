#pragma once
#include <cstdint>
#include <vector>

#include "display/PageMemory.h"
#include "display/Result.h"

namespace whorls::capture {

// A PNG of one page: 320 x 200, 8-bit indexed, with the 16 palette colours as its palette, so
// each pixel's index is its colour index.
Result<std::vector<std::uint8_t>> encodePagePng(const PageMemory::Page& page);

}  // namespace whorls::capture
