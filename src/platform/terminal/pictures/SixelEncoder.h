#pragma once
#include <array>
#include <cstdint>

#include "display/PageMemory.h"
#include "platform/terminal/TerminalWriter.h"

namespace whorls {

// The page as one sixel image (DCS ... ST) at a whole scale k: 320k x 240k pixels, mapped as
// ImageLayout says. Only the image itself goes out, where the cursor is: moving the cursor,
// wrapping the frame in synchronized output and flushing the sink are the caller's. Colour
// registers are the page's colour indices, defined only for colour 0 and the colours the page uses.
// Every band of six rows is first painted in colour 0 across, then each other colour present in it
// is drawn over that, so that a terminal's own background never shows through. Any scale works with
// the same fixed storage.
class SixelEncoder {
 public:
  explicit SixelEncoder(ByteSink& sink) : sink_(sink) {}

  void encode(const PageMemory::Page& page, int scale);

 private:
  static constexpr int kBandRows = 6;

  void putRun(char sixel, int count);
  void putPalette(std::uint16_t used);
  // One band's six output rows come from these page rows.
  void collectBand(const PageMemory::Page& page, const std::array<int, kBandRows>& pageRows);
  void putColour(int colour, int scale);

  ByteSink& sink_;
  // Per colour and page column: the band's rows of that colour, bit i for row i.
  std::array<std::array<std::uint8_t, PageMemory::kWidth>, 16> masks_{};
  std::uint16_t bandColours_ = 0;
};

}  // namespace whorls
