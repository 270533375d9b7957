#include "display/WorldWindow.h"

#include <algorithm>

#include "numeric/Extended.h"

namespace whorls {

void WorldWindow::set(float x1, float y1, float x2, float y2) {
  xMin_ = std::min(x1, x2);
  xMax_ = std::max(x1, x2);
  yMin_ = std::min(y1, y2);
  yMax_ = std::max(y1, y2);
  // The quotients are formed in extended precision and kept as doubles: 319/600 stored this
  // way is just below the true ratio, and that is what puts x = 300 into column 159.
  scaleX_ = toDouble(Extended(kLastColumn) / (Extended(xMax_) - Extended(xMin_)));
  scaleY_ = toDouble(Extended(kLastRow) / (Extended(yMax_) - Extended(yMin_)));
  isSet_ = true;
}

std::optional<Pixel> WorldWindow::toPixel(float x, float y) const {
  Extended column, row;
  if (isSet_) {
    // Difference and product stay in extended precision and only the product is rounded to
    // an integer. In double arithmetic 300 * scaleX would come out as exactly 159.5 and land
    // in column 160; the extended product lies just below 159.5.
    column = roundToIntegral((Extended(x) - Extended(xMin_)) * Extended(scaleX_));
    row = roundToIntegral((Extended(yMax_) - Extended(y)) * Extended(scaleY_));
  } else {
    column = roundToIntegral(Extended(x));
    row = roundToIntegral(Extended(y));
  }
  // Compared before converting, so coordinates far off the page never overflow an int.
  if (!(column >= 0 && column <= kLastColumn && row >= 0 && row <= kLastRow)) {
    return std::nullopt;
  }
  return Pixel{static_cast<int>(toLong(column)), static_cast<int>(toLong(row))};
}

}  // namespace whorls
