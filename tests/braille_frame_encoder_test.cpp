#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <set>
#include <string>

#include "platform/terminal/pictures/BrailleFrameEncoder.h"
#include "platform/terminal/pictures/BraillePicture.h"
#include "support/TinyTerminal.h"

namespace whorls {
namespace {

using testing::TinyTerminal;

struct Output {
  std::string bytes;
  ByteSink sink{[this](std::string_view chunk) { bytes.append(chunk); }};
  std::string take() { return std::exchange(bytes, std::string()); }
};

// Dots of the figure's kind: short runs in a few colours on black.
PageMemory::Page sparsePage(std::mt19937& random, int dots, bool allColours) {
  PageMemory::Page page{};
  std::uniform_int_distribution<int> pixel(0, PageMemory::kPixels - 1);
  std::uniform_int_distribution<int> colour(1, 15);
  for (int i = 0; i < dots; ++i) {
    const int at = pixel(random);
    const std::uint8_t c = allColours ? colour(random) : (i % 2 ? 9 : 12);
    page[at] = c;
    if (at + 1 < PageMemory::kPixels && i % 3 == 0) page[at + 1] = c;
  }
  return page;
}

// Every cell of the terminal shows what the grid says: its braille character in its colour, or
// a space, always on the program's own black (0, never the default -1), margins included.
void expectScreenShows(const TinyTerminal& terminal, const BrailleGrid& grid, const char* when) {
  const BrailleLayout& layout = grid.layout();
  int wrong = 0;
  for (int row = 0; row < layout.terminal.rows; ++row) {
    for (int column = 0; column < layout.terminal.columns; ++column) {
      const int c = column - layout.left, r = row - layout.top;
      BrailleCell want;
      if (c >= 0 && c < layout.cellColumns() && r >= 0 && r < layout.cellRows())
        want = grid.at(c, r);
      const char32_t glyph = terminal.glyph(column, row);
      const bool right = terminal.background(column, row) == 0 &&
                         (want.dots == 0 ? glyph == U' '
                                         : glyph == char32_t(0x2800 + want.dots) &&
                                               terminal.foreground(column, row) == want.colour);
      if (!right && ++wrong <= 5) {
        ADD_FAILURE() << when << ": cell " << column << "," << row << " shows U+" << std::hex
                      << int(glyph) << std::dec << " in " << terminal.foreground(column, row)
                      << " on " << terminal.background(column, row) << ", want dots "
                      << int(want.dots) << " in " << int(want.colour);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << when;
}

struct EncoderCase {
  TerminalSize size;
  ColourMode mode;
  bool allColours;
};

void PrintTo(const EncoderCase& c, std::ostream* os) {
  *os << c.size.columns << "x" << c.size.rows
      << (c.mode == ColourMode::TrueColour ? " 24-bit" : " 16 colours")
      << (c.allColours ? ", all colours" : "");
}

class BrailleEncoderRoundTrip : public ::testing::TestWithParam<EncoderCase> {};

// A terminal fed the encoder's bytes shows exactly the grid, frame after frame; each frame is
// one synchronized update that sets each colour at most once.
TEST_P(BrailleEncoderRoundTrip, TerminalShowsEveryFrame) {
  const EncoderCase& param = GetParam();
  std::mt19937 random(99);
  BraillePicture picture;
  picture.resize(param.size);
  Output out;
  BrailleFrameEncoder encoder(param.mode, out.sink);
  TinyTerminal terminal(param.size);
  static BrailleGrid grid;

  picture.render(sparsePage(random, 2000, param.allColours), grid);
  encoder.drawWhole(grid);
  const std::string whole = out.take();
  EXPECT_TRUE(whole.starts_with("\x1b[?2026h"));
  EXPECT_TRUE(whole.ends_with("\x1b[?2026l"));
  terminal.feed(whole);
  expectScreenShows(terminal, grid, "whole frame");

  PageMemory::Page page = sparsePage(random, 2000, param.allColours);
  for (int frame = 0; frame < 12; ++frame) {
    const PageMemory::Page fresh = sparsePage(random, 1000, param.allColours);
    for (int i = 0; i < PageMemory::kPixels; ++i) {
      if (i % (2 + frame % 3) == 0) page[i] = fresh[i];
    }
    picture.render(page, grid);
    std::set<int> colours;
    for (int row = 0; row < grid.layout().cellRows(); ++row) {
      for (int column = 0; column < grid.layout().cellColumns(); ++column) {
        const BrailleCell cell = grid.at(column, row);
        if (!(cell == encoder.shown().at(column, row)) && cell.dots != 0)
          colours.insert(cell.colour);
      }
    }
    encoder.drawChanges(grid);
    const std::string bytes = out.take();
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes.starts_with("\x1b[?2026h"));
    EXPECT_TRUE(bytes.ends_with("\x1b[?2026l"));
    EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos) << "a change drawn whole";
    if (param.mode == ColourMode::Standard16) {
      EXPECT_EQ(bytes.find("38;2;"), std::string::npos);
      EXPECT_EQ(bytes.find("48;2;"), std::string::npos);
    }
    const int colourChangesBefore = terminal.colourChanges();
    terminal.feed(bytes);
    EXPECT_LE(terminal.colourChanges() - colourChangesBefore, static_cast<int>(colours.size()));
    EXPECT_FALSE(terminal.synchronized());
    expectScreenShows(terminal, grid, ("frame " + std::to_string(frame)).c_str());
  }

  // Nothing changed: nothing is sent, not even an empty synchronized frame.
  encoder.drawChanges(grid);
  EXPECT_EQ(out.take(), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, BrailleEncoderRoundTrip,
                         ::testing::Values(EncoderCase{{80, 24}, ColourMode::TrueColour, false},
                                           EncoderCase{{80, 24}, ColourMode::TrueColour, true},
                                           EncoderCase{{80, 24}, ColourMode::Standard16, true},
                                           EncoderCase{{160, 50}, ColourMode::TrueColour, true},
                                           EncoderCase{{200, 70}, ColourMode::Standard16, false},
                                           EncoderCase{{81, 25}, ColourMode::TrueColour, true},
                                           EncoderCase{{5, 3}, ColourMode::TrueColour, true}));

// Only the cells that changed are written: cells far apart are each written once, and nothing
// else is, whatever colour they change to or from.
TEST(BrailleFrameEncoder, WritesOnlyTheChangedCells) {
  Output out;
  BrailleFrameEncoder encoder(ColourMode::TrueColour, out.sink);
  TinyTerminal terminal({80, 24});
  static BrailleGrid grid;
  grid.reset(layoutBraille({80, 24}));
  for (int row = 0; row < 24; row += 2) {
    for (int column = 0; column < 64; column += 3)
      grid.at(column, row) = BrailleCell{static_cast<std::uint8_t>(1 + column + row), 9};
  }
  encoder.drawWhole(grid);
  terminal.feed(out.take());
  terminal.takePrinted();

  const struct {
    int column, row;
    BrailleCell cell;
  } changes[] = {
      {0, 0, {0xff, 9}},    // more dots, same colour
      {30, 4, {0x01, 12}},  // another colour
      {63, 23, {0x80, 9}},  // a cell that was blank, at the picture's far corner
      {12, 10, {0, 0}},     // dots gone: a space
  };
  for (const auto& change : changes)
    grid.at(change.column, change.row) = change.cell;
  encoder.drawChanges(grid);
  const std::string bytes = out.take();
  terminal.feed(bytes);
  EXPECT_EQ(terminal.takePrinted(), 4) << "cells written besides the changed ones";
  expectScreenShows(terminal, grid, "after the changes");
  // One cell in another colour: one colour change there and one back is all it may take, and
  // the frame costs about a cursor move, a colour and a glyph per cell.
  EXPECT_LE(terminal.colourChanges(), 1 + 2);
  EXPECT_LT(bytes.size(), 4u * 12 + 2 * 20 + 16);
}

// A resize gives a grid of another layout: the encoder draws it whole, margins included.
TEST(BrailleFrameEncoder, NewLayoutIsDrawnWhole) {
  std::mt19937 random(5);
  const PageMemory::Page page = sparsePage(random, 3000, true);
  BraillePicture picture;
  Output out;
  BrailleFrameEncoder encoder(ColourMode::TrueColour, out.sink);
  static BrailleGrid grid;
  picture.resize({120, 40});
  picture.render(page, grid);
  encoder.drawChanges(grid);
  out.take();
  picture.resize({90, 30});
  picture.render(page, grid);
  encoder.drawChanges(grid);
  const std::string bytes = out.take();
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  TinyTerminal terminal({90, 30});
  terminal.feed(bytes);
  expectScreenShows(terminal, grid, "after the resize");
}

}  // namespace
}  // namespace whorls
