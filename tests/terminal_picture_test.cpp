#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "display/TerminalPicture.h"

namespace whorls {
namespace {

constexpr int kW = PageMemory::kWidth;
constexpr int kH = PageMemory::kHeight;

std::uint8_t halfAt(const CellGrid& grid, int column, int halfRow) {
  const Cell& cell = grid.at(column, halfRow / 2);
  return halfRow % 2 == 0 ? cell.upper : cell.lower;
}

TEST(PictureLayout, PlacesThePictureForEachTerminalSize) {
  const struct {
    TerminalSize terminal;
    int left, top, width, halfRows;
  } cases[] = {
      {{320, 100}, 0, 0, 320, 200},  // exactly one half cell per pixel
      {{330, 110}, 5, 0, 320, 220},  // more rows: rows repeated, towards 4:3
      {{330, 130}, 5, 5, 320, 240},  // room for 4:3 and more: 4:3, centred
      {{400, 300}, 40, 90, 320, 240}, {{80, 24}, 8, 0, 64, 48},  // small: 4:3 within the rows
      {{40, 100}, 0, 42, 40, 30},                                // narrow: 4:3 within the columns
      {{319, 100}, 26, 0, 266, 200},                             // one column short of the page
      {{330, 99}, 33, 0, 264, 198},   {{1, 1}, 0, 0, 1, 1},     {{0, 24}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const PictureLayout layout = layoutPicture(c.terminal);
    SCOPED_TRACE(::testing::Message() << c.terminal.columns << "x" << c.terminal.rows);
    EXPECT_EQ(layout.left, c.left);
    EXPECT_EQ(layout.top, c.top);
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.halfRows, c.halfRows);
    EXPECT_LE(layout.left + layout.width, c.terminal.columns);
    EXPECT_LE(layout.top + layout.cellRows(), c.terminal.rows);
  }
}

TEST(TerminalPicture, ExactSizeGivesEveryPixelItsOwnHalfCell) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> colour(0, 15);
  PageMemory::Page page;
  for (auto& pixel : page)
    pixel = static_cast<std::uint8_t>(colour(random));
  TerminalPicture picture;
  picture.resize({320, 100});
  static CellGrid grid;
  picture.render(page, grid);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(halfAt(grid, x, y), page[y * kW + x]) << x << "," << y;
  }
}

// Taller terminals show every page row once or twice, in order, and spread the doubled rows
// evenly instead of bunching them.
TEST(TerminalPicture, MoreRowsRepeatPageRowsEvenly) {
  for (const int rows : {110, 120, 150}) {
    TerminalPicture picture;
    picture.resize({330, rows});
    const int halfRows = picture.layout().halfRows;
    static CellGrid grid;
    std::vector<int> firstHalf(kH, -1), copies(kH, 0);
    for (int y = 0; y < kH; ++y) {
      PageMemory::Page page{};
      for (int x = 0; x < kW; ++x)
        page[y * kW + x] = 9;
      picture.render(page, grid);
      for (int j = 0; j < halfRows; ++j) {
        if (halfAt(grid, 17, j) == 0) continue;
        if (firstHalf[y] < 0) firstHalf[y] = j;
        ++copies[y];
      }
    }
    int total = 0, doubledRun = 0, longestDoubledRun = 0;
    for (int y = 0; y < kH; ++y) {
      SCOPED_TRACE(::testing::Message() << rows << " rows, page row " << y);
      ASSERT_GE(copies[y], 1);
      ASSERT_LE(copies[y], 2);
      if (y > 0) {
        EXPECT_EQ(firstHalf[y], firstHalf[y - 1] + copies[y - 1]);
      }
      total += copies[y];
      doubledRun = copies[y] == 2 ? doubledRun + 1 : 0;
      longestDoubledRun = std::max(longestDoubledRun, doubledRun);
    }
    EXPECT_EQ(total, halfRows);
    EXPECT_LE(longestDoubledRun, 1) << rows << " rows";
  }
}

// Smaller terminals shrink the picture, and still no single dot goes missing: wherever it is,
// exactly one half cell lights up in its colour, the one at its place in the picture.
TEST(TerminalPicture, SmallTerminalKeepsEverySingleDot) {
  for (const TerminalSize size :
       {TerminalSize{80, 24}, TerminalSize{200, 50}, TerminalSize{7, 3}}) {
    TerminalPicture picture;
    picture.resize(size);
    const PictureLayout& layout = picture.layout();
    static CellGrid grid;
    for (int y = 0; y < kH; y += 3) {
      for (int x = y % 7; x < kW; x += 7) {
        PageMemory::Page page{};
        const std::uint8_t colour = static_cast<std::uint8_t>(1 + (x + y) % 15);
        page[y * kW + x] = colour;
        picture.render(page, grid);
        int lit = 0;
        for (int j = 0; j < layout.halfRows; ++j) {
          for (int i = 0; i < layout.width; ++i) {
            if (halfAt(grid, i, j) == 0) continue;
            ++lit;
            EXPECT_EQ(halfAt(grid, i, j), colour);
            EXPECT_LE(std::abs(i - x * layout.width / double(kW)), 1.0) << "dot " << x << "," << y;
            EXPECT_LE(std::abs(j - y * layout.halfRows / double(kH)), 1.0)
                << "dot " << x << "," << y;
          }
        }
        ASSERT_EQ(lit, 1) << "dot " << x << "," << y << " at " << size.columns << "x" << size.rows;
      }
    }
  }
}

// Two colours in one half cell's block: the higher index shows, whichever pixel it is.
TEST(TerminalPicture, SmallTerminalChoosesTheHigherColour) {
  TerminalPicture picture;
  picture.resize({80, 24});
  static CellGrid grid;
  for (const bool redFirst : {false, true}) {
    PageMemory::Page page{};
    page[0] = redFirst ? 12 : 9;
    page[kW + 1] = redFirst ? 9 : 12;
    picture.render(page, grid);
    EXPECT_EQ(grid.at(0, 0).upper, 12);
    EXPECT_EQ(grid.at(0, 0).lower, 0);
  }
}

}  // namespace
}  // namespace whorls
