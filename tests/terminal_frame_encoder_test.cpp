#include <gtest/gtest.h>

#include <ostream>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "display/Palette.h"
#include "platform/terminal/pictures/TerminalFrameEncoder.h"
#include "platform/terminal/pictures/TerminalPicture.h"
#include "support/TinyTerminal.h"

namespace whorls {
namespace {

using testing::TinyTerminal;

struct Frames {
  std::string bytes;
  std::vector<std::string> frames;
  ByteSink sink{[this](std::string_view chunk) { bytes.append(chunk); }};
  // The bytes since the last call.
  std::string take() {
    std::string out;
    out.swap(bytes);
    return out;
  }
};

PageMemory::Page sparsePage(std::mt19937& random, int dots, bool allColours) {
  PageMemory::Page page{};
  std::uniform_int_distribution<int> pixel(0, PageMemory::kPixels - 1);
  std::uniform_int_distribution<int> colour(1, 15);
  for (int i = 0; i < dots; ++i) {
    const int clustered = pixel(random);
    const std::uint8_t c = allColours ? colour(random) : (i % 2 ? 9 : 12);
    page[clustered] = c;
    // Short runs, like the figure's lines of dots.
    if (clustered + 1 < PageMemory::kPixels && i % 3 == 0) page[clustered + 1] = c;
  }
  return page;
}

// Every cell of the terminal shows what the grid says, and the margins are black.
void expectScreenShows(const TinyTerminal& terminal, const CellGrid& grid, const char* when) {
  const PictureLayout& layout = grid.layout();
  int wrong = 0;
  for (int row = 0; row < layout.terminal.rows; ++row) {
    for (int column = 0; column < layout.terminal.columns; ++column) {
      const int c = column - layout.left, r = row - layout.top;
      std::pair<int, int> want{0, 0};
      if (c >= 0 && c < layout.width && r >= 0 && r < layout.cellRows()) {
        want = {grid.at(c, r).upper, grid.at(c, r).lower};
      }
      if (terminal.halves(column, row) != want && ++wrong <= 5) {
        ADD_FAILURE() << when << ": cell " << column << "," << row << " shows "
                      << terminal.halves(column, row).first << "/"
                      << terminal.halves(column, row).second << ", want " << want.first << "/"
                      << want.second;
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

class FrameEncoderRoundTrip : public ::testing::TestWithParam<EncoderCase> {};

// The strong test: a terminal fed the encoder's bytes shows exactly the grid, frame after frame.
TEST_P(FrameEncoderRoundTrip, TerminalShowsEveryFrame) {
  const EncoderCase& param = GetParam();
  std::mt19937 random(2024);
  TerminalPicture picture;
  picture.resize(param.size);
  Frames out;
  TerminalFrameEncoder encoder(param.mode, out.sink);
  TinyTerminal terminal(param.size);
  static CellGrid grid;

  picture.render(sparsePage(random, 3000, param.allColours), grid);
  encoder.drawWhole(grid);
  terminal.feed(out.take());
  expectScreenShows(terminal, grid, "whole frame");

  PageMemory::Page page = sparsePage(random, 3000, param.allColours);
  for (int frame = 0; frame < 12; ++frame) {
    // Some dots stay, some go, some come: the playback's page changes are like this.
    const PageMemory::Page fresh = sparsePage(random, 1500, param.allColours);
    for (int i = 0; i < PageMemory::kPixels; ++i) {
      if (i % (2 + frame % 3) == 0) page[i] = fresh[i];
    }
    picture.render(page, grid);
    // Each pair of colours among the changed cells is set at most once in the frame.
    std::set<std::pair<int, int>> pairs;
    for (int row = 0; row < grid.layout().cellRows(); ++row) {
      for (int column = 0; column < grid.layout().width; ++column) {
        const Cell cell = grid.at(column, row);
        if (!(cell == encoder.shown().at(column, row))) pairs.insert({cell.upper, cell.lower});
      }
    }
    encoder.drawChanges(grid);
    const std::string bytes = out.take();
    if (!bytes.empty()) {
      EXPECT_EQ(bytes.rfind("\x1b[?2026h", 0), 0u) << "frame " << frame;
      EXPECT_TRUE(bytes.ends_with("\x1b[?2026l")) << "frame " << frame;
    }
    if (param.mode == ColourMode::Standard16) {
      EXPECT_EQ(bytes.find("38;2;"), std::string::npos);
      EXPECT_EQ(bytes.find("48;2;"), std::string::npos);
    }
    const int colourChangesBefore = terminal.colourChanges();
    terminal.feed(bytes);
    EXPECT_LE(terminal.colourChanges() - colourChangesBefore, static_cast<int>(pairs.size()))
        << "frame " << frame;
    EXPECT_FALSE(terminal.sawReverseVideo());
    EXPECT_FALSE(terminal.synchronized());
    expectScreenShows(terminal, grid, ("frame " + std::to_string(frame)).c_str());
    EXPECT_TRUE(encoder.shown().at(0, 0) == grid.at(0, 0));
  }

  // Nothing changed: nothing is sent, not even an empty synchronized frame.
  encoder.drawChanges(grid);
  EXPECT_EQ(out.take(), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameEncoderRoundTrip,
                         ::testing::Values(EncoderCase{{320, 100}, ColourMode::TrueColour, false},
                                           EncoderCase{{320, 100}, ColourMode::TrueColour, true},
                                           EncoderCase{{320, 100}, ColourMode::Standard16, true},
                                           EncoderCase{{330, 130}, ColourMode::TrueColour, false},
                                           EncoderCase{{80, 24}, ColourMode::TrueColour, true},
                                           EncoderCase{{80, 24}, ColourMode::Standard16, false},
                                           EncoderCase{{5, 3}, ColourMode::TrueColour, true}));

// A resize gives a grid of another layout: the encoder draws it whole, margins included.
TEST(FrameEncoder, NewLayoutIsDrawnWhole) {
  std::mt19937 random(7);
  const PageMemory::Page page = sparsePage(random, 4000, true);
  TerminalPicture picture;
  Frames out;
  TerminalFrameEncoder encoder(ColourMode::TrueColour, out.sink);
  static CellGrid grid;
  picture.resize({330, 130});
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

// The figure's dots on black need few bytes: far fewer than a cursor move and two colours for
// each changed cell would take.
TEST(FrameEncoder, ChangedCellsCostLessThanNaiveEncoding) {
  std::mt19937 random(11);
  TerminalPicture picture;
  picture.resize({320, 100});
  Frames out;
  TerminalFrameEncoder encoder(ColourMode::TrueColour, out.sink);
  static CellGrid before, after;
  picture.render(sparsePage(random, 3000, false), before);
  encoder.drawWhole(before);
  out.take();
  picture.render(sparsePage(random, 3000, false), after);
  int changed = 0;
  for (int row = 0; row < 100; ++row) {
    for (int column = 0; column < 320; ++column)
      changed += !(before.at(column, row) == after.at(column, row));
  }
  encoder.drawChanges(after);
  // A cursor move, two 24-bit colours and a glyph come to more than 30 bytes per cell.
  EXPECT_LT(out.take().size(), static_cast<std::size_t>(changed) * 30 / 2);
}

TEST(ColourMode, FromColorterm) {
  const struct {
    const char* value;
    ColourMode mode;
  } cases[] = {{"truecolor", ColourMode::TrueColour},
               {"24bit", ColourMode::TrueColour},
               {nullptr, ColourMode::Standard16},
               {"", ColourMode::Standard16},
               {"256color", ColourMode::Standard16}};
  for (const auto& c : cases) {
    EXPECT_EQ(colourModeFor(c.value), c.mode) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace whorls
