#include "display/WorldWindow.h"

#include <algorithm>
#include <cstdint>

#include "numeric/Extended.h"

namespace whorls {

void WorldWindow::set(float x1, float y1, float x2, float y2) {
  const float xMin = std::min(x1, x2), xMax = std::max(x1, x2);
  const float yMin = std::min(y1, y2), yMax = std::max(y1, y2);
  // The quotients are formed in extended precision and kept as doubles: 319/600 stored this
  // way is just below the true ratio, and that is what puts x = 300 into column 159.
  scaleX_ = toDouble(Extended(kLastColumn) / (Extended(xMax) - Extended(xMin)));
  scaleY_ = toDouble(Extended(kLastRow) / (Extended(yMax) - Extended(yMin)));
  left_ = Extended(xMin);
  top_ = Extended(yMax);
  columnsPerUnit_ = Extended(scaleX_);
  rowsPerUnit_ = Extended(scaleY_);
  isSet_ = true;
}

namespace {

// The nearest whole column or row, ties to even; beyond the 64-bit range the nearer end of it,
// which is off the page too. A NaN is no place at all: −1, off the page as well.
std::int64_t nearestWhole(Extended position) {
  const std::int64_t whole = toLong(position);  // 0 for a NaN
  return whole == 0 && isNaN(position) ? -1 : whole;
}

}  // namespace

Pixel WorldWindow::pixelOrOff(float x, float y) const {
  // Difference and product stay in extended precision and only the product is rounded to an
  // integer. In double arithmetic 300 * scaleX would come out as exactly 159.5 and land in
  // column 160; the extended product lies just below 159.5.
  const std::int64_t column =
      nearestWhole(isSet_ ? (Extended(x) - left_) * columnsPerUnit_ : Extended(x));
  const std::int64_t row = nearestWhole(isSet_ ? (top_ - Extended(y)) * rowsPerUnit_ : Extended(y));
  // Unsigned, a negative place lies beyond the last one too.
  if (static_cast<std::uint64_t>(column) > kLastColumn ||
      static_cast<std::uint64_t>(row) > kLastRow) {
    return Pixel{-1, -1};
  }
  return Pixel{static_cast<int>(column), static_cast<int>(row)};
}

}  // namespace whorls
