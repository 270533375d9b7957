#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/pictures/TerminalPicture.h"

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

// The colour a block shows by the stated rule: its most frequent lit colour, the higher index on
// a tie, black when nothing is lit.
std::uint8_t mostFrequentLit(const std::vector<std::uint8_t>& pixels) {
  int counts[16] = {};
  for (const std::uint8_t pixel : pixels)
    ++counts[pixel];
  int best = 0, bestCount = 0;
  for (int colour = 1; colour < 16; ++colour) {
    if (counts[colour] > 0 && counts[colour] >= bestCount) {
      best = colour;
      bestCount = counts[colour];
    }
  }
  return static_cast<std::uint8_t>(best);
}

struct BlockCase {
  const char* name;
  std::vector<std::uint8_t> lit;  // the first pixels of the block, row by row; the rest black
  std::uint8_t shown;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name;
}

class HalfCellColour : public ::testing::TestWithParam<BlockCase> {};

// At 80x24 a half cell stands for a block of 5 x 4 pixels (64 x 48 half cells for 320 x 200).
TEST_P(HalfCellColour, ShowsTheMostFrequentLitColourOfItsBlock) {
  const BlockCase& c = GetParam();
  ASSERT_EQ(mostFrequentLit(c.lit), c.shown) << "the case contradicts the rule";
  TerminalPicture picture;
  picture.resize({80, 24});
  ASSERT_EQ(picture.layout().width, 64);
  ASSERT_EQ(picture.layout().halfRows, 48);
  static CellGrid grid;
  // The same block at the top left and in the middle, in an upper and in a lower half.
  for (const auto& [column, halfRow] : {std::pair{0, 0}, std::pair{31, 23}, std::pair{40, 30}}) {
    PageMemory::Page page{};
    for (std::size_t k = 0; k < c.lit.size(); ++k) {
      const int x = column * 5 + static_cast<int>(k % 5);
      const int y = halfRow * 200 / 48 + static_cast<int>(k / 5);
      page[y * kW + x] = c.lit[k];
    }
    picture.render(page, grid);
    EXPECT_EQ(halfAt(grid, column, halfRow), c.shown) << "half cell " << column << "," << halfRow;
    for (int j = 0; j < 48; ++j) {
      for (int i = 0; i < 64; ++i) {
        if (i == column && j == halfRow) continue;
        ASSERT_EQ(halfAt(grid, i, j), 0) << i << "," << j;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, HalfCellColour,
    ::testing::Values(BlockCase{"NothingLitIsBlack", {}, 0},
                      BlockCase{"OneLitPixelAmongBlackShows", {0, 0, 0, 0, 0, 0, 0, 3}, 3},
                      BlockCase{"MajorityOverOneHigherColour", {9, 12, 9}, 9},
                      BlockCase{"LowerIndexWithMorePixelsWins", {12, 12, 9, 9, 9}, 9},
                      BlockCase{"TieGoesToTheHigherIndex", {9, 12}, 12},
                      BlockCase{"ThreeWayTieGoesToTheHighest", {2, 14, 7}, 14},
                      BlockCase{"BlackPixelsNeverOutvoteALitOne",
                                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                                1},
                      BlockCase{"WholeBlockOfOneColour",
                                {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
                                5}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// A busy page at several small sizes: every half cell shows the rule's colour of its block.
TEST(TerminalPicture, SmallTerminalShowsEachBlocksMostFrequentLitColour) {
  std::mt19937 random(17);
  std::uniform_int_distribution<int> colour(0, 15);
  PageMemory::Page page;
  for (auto& pixel : page)
    pixel = static_cast<std::uint8_t>(colour(random) % 4 == 0 ? colour(random) : 0);
  for (const TerminalSize size :
       {TerminalSize{80, 24}, TerminalSize{200, 50}, TerminalSize{319, 100}, TerminalSize{7, 3}}) {
    TerminalPicture picture;
    picture.resize(size);
    const PictureLayout& layout = picture.layout();
    static CellGrid grid;
    picture.render(page, grid);
    for (int j = 0; j < layout.halfRows; ++j) {
      for (int i = 0; i < layout.width; ++i) {
        std::vector<std::uint8_t> block;
        for (int y = j * kH / layout.halfRows; y < (j + 1) * kH / layout.halfRows; ++y) {
          for (int x = i * kW / layout.width; x < (i + 1) * kW / layout.width; ++x)
            block.push_back(page[y * kW + x]);
        }
        ASSERT_EQ(halfAt(grid, i, j), mostFrequentLit(block))
            << size.columns << "x" << size.rows << ", half cell " << i << "," << j;
      }
    }
  }
}

// Two colours once each in one half cell's block: the higher index shows, whichever pixel it is.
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
