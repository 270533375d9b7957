#pragma once
#include <optional>

#include "numeric/Extended.h"

namespace whorls {

struct Pixel {
  int column;
  int row;
  friend constexpr bool operator==(const Pixel&, const Pixel&) = default;
};

// Maps world coordinates (y growing upward) onto the columns and rows of a page.
class WorldWindow {
 public:
  static constexpr int kLastColumn = 319;
  static constexpr int kLastRow = 199;

  void clear() { isSet_ = false; }
  // The corners may come in either order; the caller has checked that they differ.
  void set(float x1, float y1, float x2, float y2);
  bool isSet() const { return isSet_; }

  // The pixel a world point falls on, or nothing when it falls outside the page.
  std::optional<Pixel> toPixel(float x, float y) const {
    const Pixel pixel = pixelOrOff(x, y);
    if (pixel.column < 0) return std::nullopt;
    return pixel;
  }
  // The same with column −1 for a point off the page, for the drawing's every dot: a Pixel
  // comes back in one register, where compilers build an optional in memory and read it back
  // whole, a stall at every point.
  Pixel pixelOrOff(float x, float y) const;

  double scaleX() const { return scaleX_; }
  double scaleY() const { return scaleY_; }

 private:
  bool isSet_ = false;
  double scaleX_ = 0, scaleY_ = 0;
  // The same values widened once, exactly, so that a point costs only its own conversions.
  Extended left_ = 0, top_ = 0, columnsPerUnit_ = 0, rowsPerUnit_ = 0;
};

}  // namespace whorls
