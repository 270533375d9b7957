// The world-to-pixel mapping in the build's extended type: the products that decide a pixel
// are extended, so these hold on every machine, with the native or the portable type.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "display/WorldWindow.h"

namespace whorls {
namespace {

// One row of the table: a world point, the pixel it rounds to, and whether that pixel lies on the
// 320 by 200 page.
struct MappingCase {
  float x, y;
  // Rows that are not drawn also give their rounded column and row, but those are for the reader;
  // the test compares them only when drawn is true.
  int column, row;
  bool drawn;
};

// The figure's window, (0, 1) to (600, 400).
const std::vector<MappingCase> kCases = {
    {0, 400, 0, 0, true},           {600, 400, 319, 0, true},        {0, 1, 0, 199, true},
    {600, 1, 319, 199, true},       {300, 200, 159, 100, true},      {150, 100.5f, 80, 149, true},
    {450, 300.25f, 239, 50, true},  {-0.94f, 200, 0, 100, true},     {-0.95f, 200, -1, 100, false},
    {600.94f, 200, 319, 100, true}, {600.95f, 200, 320, 100, false}, {-300, 200, -159, 100, false},
    {900, 200, 478, 100, false},    {300, 800, 159, -199, false},    {300, -600, 159, 499, false},
};

// The column is x · 319/600 and the row (400 - y) · 199/399, each rounded to nearest. For (150,
// 100.5) that gives 79.75 and 149.37, so pixel (80, 149).
TEST(ExtendedMapping, MapsTheTableOfPoints) {
  for (const bool reversed : {false, true}) {
    WorldWindow window;
    // Giving the same two corners in the other order must leave every pixel unchanged.
    if (reversed) {
      window.set(600, 400, 0, 1);
    } else {
      window.set(0, 1, 600, 400);
    }
    for (const MappingCase& c : kCases) {
      SCOPED_TRACE(testing::Message()
                   << "(" << c.x << ", " << c.y << ")" << (reversed ? " reversed" : ""));
      const std::optional<Pixel> pixel = window.toPixel(c.x, c.y);
      // Must stop the test on a mismatch, because the next check dereferences the pixel.
      ASSERT_EQ(pixel.has_value(), c.drawn);
      if (c.drawn) {
        EXPECT_EQ(*pixel, (Pixel{c.column, c.row}));
      }
    }
  }
}

// The scale loses bits when stored, so this pins both the stored doubles and the wider product
// that toPixel forms from them.
TEST(ExtendedMapping, StoresTheExtendedQuotientsRoundedToDouble) {
  WorldWindow window;
  window.set(0, 1, 600, 400);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(window.scaleX()), 0x3FE10369D0369D03u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(window.scaleY()), 0x3FDFEB77FADDFEB7u);
  // In double arithmetic 300 × scaleX is exactly 159.5, which would round to column 160.
  EXPECT_EQ(300.0 * window.scaleX(), 159.5);
  // The stored scale is slightly below 319/600. The extended product keeps that shortfall and
  // stays under 159.5, so it rounds down.
  EXPECT_EQ(window.toPixel(300, 200)->column, 159);
}

// Until set is called, coordinates round straight to column and row, with no scaling or flip of y.
// A tie at -0.5 becomes 0 and is on the page, while -1.5 becomes -2 and is off it.
TEST(ExtendedMapping, RoundsTiesToEvenWithoutAWindow) {
  const WorldWindow window;
  EXPECT_EQ(window.toPixel(2.5f, 3.5f), (Pixel{2, 4}));
  EXPECT_EQ(window.toPixel(-0.5f, 0.5f), (Pixel{0, 0}));
  EXPECT_FALSE(window.toPixel(-1.5f, 0).has_value());
}

// Points that no pixel shows, and the edges where a half decides: with the figure's window
// and without one.
TEST(ExtendedMapping, KeepsNonFiniteAndFarPointsOffThePage) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  constexpr float kHuge = std::numeric_limits<float>::max();
  struct Case {
    bool withWindow;
    float x, y;
    std::optional<Pixel> pixel;
  };
  const std::vector<Case> cases = {
      {true, kNaN, 200, std::nullopt},
      {true, 300, kNaN, std::nullopt},
      {true, kInfinity, 200, std::nullopt},
      {true, -kInfinity, 200, std::nullopt},
      {true, 300, kInfinity, std::nullopt},
      {true, kHuge, 200, std::nullopt},
      {true, -kHuge, -kHuge, std::nullopt},
      {true, 3e9f, 200, std::nullopt},
      {false, kNaN, 0, std::nullopt},
      {false, 0, -kInfinity, std::nullopt},
      {false, kHuge, 0, std::nullopt},
      {false, -9.3e18f, 0, std::nullopt},
      {false, 319.5f, 199.5f, std::nullopt},
      {false, 318.5f, 198.5f, Pixel{318, 198}},
      {false, 319.49f, -0.49f, Pixel{319, 0}},
      {false, -0.0f, 199.4f, Pixel{0, 199}},
      // Whole multiples of 2^32 and far beyond: their low 32 bits alone would be on the page.
      {false, 0x1p32f, 0x1p33f, std::nullopt},
      {false, 1e30f, -1e30f, std::nullopt},
      {false, -0x1p32f, 100, std::nullopt},
      {true, 0x1p42f, 200, std::nullopt},
  };
  WorldWindow figureWindow;
  figureWindow.set(0, 1, 600, 400);
  const WorldWindow noWindow;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")"
                                    << (c.withWindow ? " in the figure's window" : ""));
    EXPECT_EQ((c.withWindow ? figureWindow : noWindow).toPixel(c.x, c.y), c.pixel);
  }
}

}  // namespace
}  // namespace whorls
