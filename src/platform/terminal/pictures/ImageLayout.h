#pragma once
#include <optional>

#include "platform/terminal/pictures/TerminalPicture.h"

namespace whorls {

// One text cell in screen pixels; 0 when the terminal does not say.
struct CellPixels {
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(const CellPixels&, const CellPixels&) = default;
};

// The largest scale of an image, whatever the terminal claims: the kitty encoder's storage is set
// up for it once (some 1.3 MB), a sixel at it is some 1 MB a frame, and 1280 x 960 pixels already
// fill most screens.
inline constexpr int kMaxImageScale = 4;

// Where the page goes as an image (sixel or kitty graphics) of `width` x `height` pixels, at
// `scale` k: 320k x 240k, so that the picture is 4:3. Its top-left is on the boundary of text cell
// (`column`, `row`), counted from 0, and it covers `columns` x `rows` cells. Output pixel column x
// shows page column x / k, output row y page row y * 200 / (240k), rounded down.
struct ImageLayout {
  int scale = 0;
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;
  int columns = 0;
  int rows = 0;
  friend constexpr bool operator==(const ImageLayout&, const ImageLayout&) = default;
};

// The largest whole scale up to kMaxImageScale that fits the terminal with its last text row left
// free (an image reaching the last row scrolls the screen), and within `maxWidth` x `maxHeight`
// pixels where those are above 0 (a terminal's sixel maximum), centred on cell boundaries. Nothing
// when not even scale 1 fits or the cell size is unknown.
std::optional<ImageLayout> layoutImage(TerminalSize terminal, CellPixels cell, int maxWidth,
                                       int maxHeight);

}  // namespace whorls
