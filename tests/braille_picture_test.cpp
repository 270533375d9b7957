#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/terminal/pictures/BraillePicture.h"

namespace whorls {
namespace {

constexpr int kW = PageMemory::kWidth;
constexpr int kH = PageMemory::kHeight;

TEST(BrailleLayout, PlacesThePictureForEachTerminalSize) {
  const struct {
    TerminalSize terminal;
    int left, top, width, dotRows;
  } cases[] = {
      {{80, 24}, 8, 0, 128, 96},       // everyday: 4:3 within the rows, 64 x 24 cells
      {{160, 50}, 0, 0, 320, 200},     // exactly one dot per pixel
      {{160, 60}, 0, 0, 320, 240},     // rows repeated up to 4:3
      {{200, 70}, 20, 5, 320, 240},    // more room: 4:3, centred
      {{330, 110}, 85, 25, 320, 240},  // never more than needed
      {{159, 60}, 0, 0, 318, 239},     // one column short of the page: 4:3 within the columns
      {{160, 49}, 14, 0, 261, 196},    // one row short of the page: 4:3 within the rows
      {{40, 100}, 0, 42, 80, 60},      // narrow: 4:3 within the columns
      {{81, 24}, 8, 0, 128, 96},       // an odd margin: the extra column goes to the right
      {{1, 1}, 0, 0, 2, 2},            // the smallest
      {{0, 24}, 0, 0, 0, 0},           // no room at all
  };
  for (const auto& c : cases) {
    const BrailleLayout layout = layoutBraille(c.terminal);
    SCOPED_TRACE(::testing::Message() << c.terminal.columns << "x" << c.terminal.rows);
    EXPECT_EQ(layout.left, c.left);
    EXPECT_EQ(layout.top, c.top);
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.dotRows, c.dotRows);
    EXPECT_LE(layout.left + layout.cellColumns(), c.terminal.columns);
    EXPECT_LE(layout.top + layout.cellRows(), c.terminal.rows);
    EXPECT_LE(layout.cellColumns(), BrailleGrid::kMaxColumns);
    EXPECT_LE(layout.cellRows(), BrailleGrid::kMaxRows);
  }
}

// Smaller than the page, every size keeps 4:3 (height three quarters of the width, rounded) and
// is the largest that fits: one more dot across would not.
TEST(BrailleLayout, SmallTerminalsGetTheLargestFourByThreePicture) {
  for (int rows = 1; rows < 50; rows += 3) {
    for (int columns = 1; columns < 160; columns += 7) {
      const BrailleLayout layout = layoutBraille({columns, rows});
      SCOPED_TRACE(::testing::Message() << columns << "x" << rows);
      EXPECT_EQ(layout.dotRows, std::max(1, (3 * layout.width + 2) / 4));
      EXPECT_LE(layout.width, 2 * columns);
      EXPECT_LE(layout.dotRows, 4 * rows);
      const int wider = layout.width + 1;
      EXPECT_TRUE(wider > 2 * columns || (3 * wider + 2) / 4 > 4 * rows || wider > kW);
    }
  }
}

struct DotCase {
  int x, y;  // a pixel within the cell at 40, 10
  std::uint8_t bit;
};

// At the exact size a pixel is a dot: each of the cell's eight places raises the dot of the
// standard numbering (dots 1, 2, 3, 7 down the left, 4, 5, 6, 8 down the right).
TEST(BraillePicture, EachPixelRaisesItsDotAtTheExactSize) {
  const DotCase cases[] = {{0, 0, 0x01}, {0, 1, 0x02}, {0, 2, 0x04}, {0, 3, 0x40},
                           {1, 0, 0x08}, {1, 1, 0x10}, {1, 2, 0x20}, {1, 3, 0x80}};
  BraillePicture picture;
  picture.resize({160, 50});
  static BrailleGrid grid;
  for (const DotCase& c : cases) {
    PageMemory::Page page{};
    page[(40 + c.y) * kW + 80 + c.x] = 11;
    picture.render(page, grid);
    EXPECT_EQ(grid.at(40, 10), (BrailleCell{c.bit, 11})) << c.x << "," << c.y;
    EXPECT_EQ(brailleDotBit(c.x, c.y), c.bit);
    int lit = 0;
    for (int row = 0; row < 50; ++row) {
      for (int column = 0; column < 160; ++column)
        lit += grid.at(column, row).dots != 0;
    }
    EXPECT_EQ(lit, 1);
  }
}

struct CellCase {
  const char* name;
  TerminalSize terminal;
  std::vector<std::pair<int, int>> pixels;  // x, y on the page
  std::vector<std::uint8_t> colours;        // one per pixel
  BrailleCell cell;                         // what cell 0, 0 of the picture shows
};

void PrintTo(const CellCase& c, std::ostream* os) {
  *os << c.name;
}

class BrailleCellOf : public ::testing::TestWithParam<CellCase> {};

TEST_P(BrailleCellOf, FixturePage) {
  const CellCase& c = GetParam();
  BraillePicture picture;
  picture.resize(c.terminal);
  PageMemory::Page page{};
  for (std::size_t k = 0; k < c.pixels.size(); ++k)
    page[c.pixels[k].second * kW + c.pixels[k].first] = c.colours[k];
  static BrailleGrid grid;
  picture.render(page, grid);
  const BrailleCell got = grid.at(0, 0);
  EXPECT_EQ(int(got.dots), int(c.cell.dots));
  EXPECT_EQ(int(got.colour), int(c.cell.colour));
}

// At 80x24 a dot covers page columns [2.5i, 2.5i + 2.5) and rows [25j/12, 25(j + 1)/12), so the
// first cell covers columns 0 to 4 and rows 0 to 7. At 160x60 dot rows 0 and 1 both show page
// row 0, and rows 2 and 3 page rows 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cells, BrailleCellOf,
    ::testing::Values(
        CellCase{"MajorityColour", {160, 50}, {{0, 0}, {1, 1}, {0, 2}}, {9, 9, 12}, {0x15, 9}},
        CellCase{"TieGoesToTheHigherIndex", {160, 50}, {{0, 0}, {1, 3}}, {12, 9}, {0x81, 12}},
        CellCase{"MoreOfTheLowerIndexWins",
                 {160, 50},
                 {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}},
                 {12, 12, 9, 9, 9},
                 {0x3b, 9}},
        CellCase{"NothingLitIsABlankCell", {160, 50}, {}, {}, {0, 0}},
        CellCase{"AnyLitPixelRaisesTheDotWhenShrunk", {80, 24}, {{1, 1}}, {3}, {0x01, 3}},
        CellCase{"EdgeOfADotsBlockWhenShrunk", {80, 24}, {{2, 7}}, {3}, {0x80, 3}},
        CellCase{"MajorityOverTheWholeCellWhenShrunk",
                 {80, 24},
                 {{0, 0}, {4, 7}, {3, 6}},
                 {12, 9, 9},
                 {0x81, 9}},
        CellCase{
            "ARepeatedRowCountsOnce", {160, 60}, {{0, 0}, {0, 1}, {1, 1}}, {12, 9, 9}, {0x27, 9}}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

// The cells by the stated rule, from each dot's block of page pixels: a dot raised when any of
// its pixels is lit, a cell's colour the most frequent lit colour of the pixels its dots cover
// (each pixel once; the higher index on a tie).
void expectRule(const PageMemory::Page& page, const BrailleLayout& layout,
                const BrailleGrid& grid) {
  auto columns = [&](int i) {
    return std::pair{i * kW / layout.width, (i + 1) * kW / layout.width};
  };
  auto rows = [&](int j) {
    const int start = j * kH / layout.dotRows;
    return std::pair{start, layout.dotRows > kH ? start + 1 : (j + 1) * kH / layout.dotRows};
  };
  for (int row = 0; row < layout.cellRows(); ++row) {
    for (int column = 0; column < layout.cellColumns(); ++column) {
      std::set<int> covered;  // page pixel indices
      std::uint8_t dots = 0;
      for (int dx = 0; dx < 2 && 2 * column + dx < layout.width; ++dx) {
        for (int dy = 0; dy < 4 && 4 * row + dy < layout.dotRows; ++dy) {
          const auto [x0, x1] = columns(2 * column + dx);
          const auto [y0, y1] = rows(4 * row + dy);
          bool lit = false;
          for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
              covered.insert(y * kW + x);
              lit = lit || page[y * kW + x] != 0;
            }
          }
          if (lit) dots |= static_cast<std::uint8_t>(dy == 3 ? (0x40 << dx) : (1 << (3 * dx + dy)));
        }
      }
      int counts[16] = {};
      for (const int i : covered)
        ++counts[page[i]];
      int colour = 0;
      for (int c = 1; c < 16; ++c) {
        if (counts[c] > 0 && counts[c] >= counts[colour == 0 ? c : colour]) colour = c;
      }
      ASSERT_EQ(grid.at(column, row), (BrailleCell{dots, static_cast<std::uint8_t>(colour)}))
          << "cell " << column << "," << row;
    }
  }
}

// A busy page at sizes that shrink it, match it and repeat its rows.
TEST(BraillePicture, EveryCellFollowsTheRule) {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> colour(0, 15);
  PageMemory::Page page;
  for (auto& pixel : page)
    pixel = static_cast<std::uint8_t>(colour(random) % 5 == 0 ? colour(random) : 0);
  for (const TerminalSize size : {TerminalSize{80, 24}, TerminalSize{23, 7}, TerminalSize{160, 50},
                                  TerminalSize{161, 55}, TerminalSize{159, 60}}) {
    SCOPED_TRACE(::testing::Message() << size.columns << "x" << size.rows);
    BraillePicture picture;
    picture.resize(size);
    static BrailleGrid grid;
    picture.render(page, grid);
    expectRule(page, picture.layout(), grid);
  }
}

// Shrunk, a lone pixel anywhere still raises exactly one dot, near its place in the picture.
TEST(BraillePicture, SmallTerminalKeepsEverySingleDot) {
  for (const TerminalSize size : {TerminalSize{80, 24}, TerminalSize{7, 3}}) {
    BraillePicture picture;
    picture.resize(size);
    const BrailleLayout& layout = picture.layout();
    static BrailleGrid grid;
    for (int y = 0; y < kH; y += 3) {
      for (int x = y % 5; x < kW; x += 5) {
        PageMemory::Page page{};
        page[y * kW + x] = 13;
        picture.render(page, grid);
        int dots = 0;
        for (int row = 0; row < layout.cellRows(); ++row) {
          for (int column = 0; column < layout.cellColumns(); ++column) {
            const BrailleCell cell = grid.at(column, row);
            dots += __builtin_popcount(cell.dots);
            if (cell.dots != 0) {
              EXPECT_EQ(cell.colour, 13);
            }
          }
        }
        ASSERT_EQ(dots, 1) << "pixel " << x << "," << y << " at " << size.columns << "x"
                           << size.rows;
      }
    }
  }
}

}  // namespace
}  // namespace whorls
