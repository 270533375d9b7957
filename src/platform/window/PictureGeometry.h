#pragma once
// The picture's place in a window, in drawable pixels, for every window backend (SDL's and
// Windows' own): pure functions, so that they are tested without a display.

#include <algorithm>

namespace whorls {

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend constexpr bool operator==(const PictureRect&, const PictureRect&) = default;
};

// 4:3 at the page's width: each of the 200 rows is 6/5 as tall as a pixel is wide.
inline constexpr int kPictureUnitWidth = 320;
inline constexpr int kPictureUnitHeight = 240;

// The largest 4:3 rectangle that fits a drawable of the given size, centred.
constexpr PictureRect pictureRect(int drawableWidth, int drawableHeight) {
  PictureRect rect{0, 0, drawableWidth, drawableHeight};
  if (drawableWidth * 3 >= drawableHeight * 4) {
    rect.width = drawableHeight * 4 / 3;
  } else {
    rect.height = drawableWidth * 3 / 4;
  }
  rect.x = (drawableWidth - rect.width) / 2;
  rect.y = (drawableHeight - rect.height) / 2;
  return rect;
}

// The whole multiple of 320 x 240 a window opens at: the largest that fits the usable area of
// the screen, and at least 1.
constexpr int openingScale(int usableWidth, int usableHeight) {
  return std::max(1, std::min(usableWidth / kPictureUnitWidth, usableHeight / kPictureUnitHeight));
}

}  // namespace whorls
