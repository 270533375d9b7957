#include <gtest/gtest.h>

#include <ostream>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "display/Palette.h"
#include "display/TerminalFrameEncoder.h"
#include "display/TerminalPicture.h"

namespace whorls {
namespace {

// Just enough of a terminal to read the encoder's output back: cursor moves, SGR colours,
// erase, and the three glyphs. Anything else is a test failure (reverse video among them: a
// reader of the cells must find the upper pixel in the foreground), and so is output that would
// wrap or scroll.
class TinyTerminal {
 public:
  TinyTerminal(TerminalSize size) : size_(size), screen_(size.columns * size.rows) {}

  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (inCsi_) {
        if ((byte >= '0' && byte <= '9') || byte == ';' || byte == '?') {
          csi_ += static_cast<char>(byte);
        } else {
          inCsi_ = false;
          finishCsi(static_cast<char>(byte));
        }
      } else if (escape_) {
        escape_ = false;
        if (byte != '[') ADD_FAILURE() << "ESC followed by " << int(byte);
        inCsi_ = true;
        csi_.clear();
      } else if (byte == 0x1b) {
        escape_ = true;
      } else if (byte == '\r') {
        column_ = 0;
        pendingWrap_ = false;
      } else if (byte == '\b') {
        if (column_ > 0) --column_;
        pendingWrap_ = false;
      } else if (byte == ' ') {
        print(Glyph::Space);
      } else if (byte == 0xe2 && i + 2 < bytes.size() && bytes[i + 1] == '\x96' &&
                 (bytes[i + 2] == '\x80' || bytes[i + 2] == '\x88')) {
        print(bytes[i + 2] == '\x80' ? Glyph::UpperHalf : Glyph::Full);
        i += 2;
      } else {
        ADD_FAILURE() << "unexpected byte " << int(byte);
      }
    }
  }

  // The colours the cell shows, upper and lower, as palette indices (-1: the default colour).
  std::pair<int, int> halves(int column, int row) const {
    const Screen& cell = screen_[row * size_.columns + column];
    switch (cell.glyph) {
      case Glyph::UpperHalf:
        return {cell.fg, cell.bg};
      case Glyph::Full:
        return {cell.fg, cell.fg};
      case Glyph::Space:
        break;
    }
    return {cell.bg, cell.bg};
  }

  bool synchronized() const { return synchronized_; }
  bool sawReverseVideo() const { return reverseVideo_; }
  int colourChanges() const { return colourChanges_; }

 private:
  enum class Glyph { Space, UpperHalf, Full };
  struct Screen {
    Glyph glyph = Glyph::Space;
    int fg = -1, bg = -1;
  };

  std::vector<int> parameters() const {
    std::vector<int> values;
    std::string text = csi_;
    if (!text.empty() && text[0] == '?') text.erase(0, 1);
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find(';', start);
      const std::string part = text.substr(start, end - start);
      values.push_back(part.empty() ? -1 : std::stoi(part));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return values;
  }

  static int orOne(int value) { return value <= 0 ? 1 : value; }

  void moveTo(int column, int row) {
    if (column < 0 || column >= size_.columns || row < 0 || row >= size_.rows) {
      ADD_FAILURE() << "cursor moved off the screen to " << column << "," << row;
    }
    column_ = std::clamp(column, 0, size_.columns - 1);
    row_ = std::clamp(row, 0, size_.rows - 1);
    pendingWrap_ = false;
  }

  void finishCsi(char final) {
    const std::vector<int> p = parameters();
    const int n = orOne(p[0]);
    if (!csi_.empty() && csi_[0] == '?') {
      if (p.size() != 1 || p[0] != 2026 || (final != 'h' && final != 'l')) {
        ADD_FAILURE() << "unexpected private mode " << csi_ << final;
      }
      synchronized_ = final == 'h';
      return;
    }
    switch (final) {
      case 'H':
        return moveTo(orOne(p.size() > 1 ? p[1] : 1) - 1, n - 1);
      case 'A':
        return moveTo(column_, row_ - n);
      case 'B':
        return moveTo(column_, row_ + n);
      case 'C':
        return moveTo(column_ + n, row_);
      case 'D':
        return moveTo(column_ - n, row_);
      case 'E':
        return moveTo(0, row_ + n);
      case 'G':
        return moveTo(n - 1, row_);
      case 'd':
        return moveTo(column_, n - 1);
      case 'J':
        if (p[0] != 2) ADD_FAILURE() << "erase other than the whole screen";
        for (Screen& cell : screen_)
          cell = Screen{Glyph::Space, pen_.fg, pen_.bg};
        return;
      case 'm':
        ++colourChanges_;
        return sgr(p);
      default:
        ADD_FAILURE() << "unexpected sequence CSI " << csi_ << final;
    }
  }

  static int rgbIndex(int r, int g, int b) {
    for (int i = 0; i < 16; ++i) {
      if (kPalette[i] == Rgb{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}) return i;
    }
    ADD_FAILURE() << "colour " << r << "," << g << "," << b << " is not in the palette";
    return -1;
  }

  // The terminal's standard colours in SGR order, as palette indices.
  static constexpr int kStandard[8] = {0, 4, 2, 6, 1, 5, 3, 7};

  void sgr(const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int v = p[i] < 0 ? 0 : p[i];
      if (v == 0) {
        pen_ = Screen{};
      } else if (v == 7) {
        reverseVideo_ = true;
        ADD_FAILURE() << "reverse video";
      } else if (v >= 30 && v <= 37) {
        pen_.fg = kStandard[v - 30];
      } else if (v >= 90 && v <= 97) {
        pen_.fg = kStandard[v - 90] + 8;
      } else if (v >= 40 && v <= 47) {
        pen_.bg = kStandard[v - 40];
      } else if (v >= 100 && v <= 107) {
        pen_.bg = kStandard[v - 100] + 8;
      } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        (v == 38 ? pen_.fg : pen_.bg) = rgbIndex(p[i + 2], p[i + 3], p[i + 4]);
        i += 4;
      } else {
        ADD_FAILURE() << "unexpected SGR parameter " << v;
      }
    }
  }

  void print(Glyph glyph) {
    if (pendingWrap_) {
      ADD_FAILURE() << "output wrapped past the last column";
      return;
    }
    screen_[row_ * size_.columns + column_] = Screen{glyph, pen_.fg, pen_.bg};
    if (column_ == size_.columns - 1) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
  }

  TerminalSize size_;
  std::vector<Screen> screen_;
  Screen pen_;
  int column_ = 0, row_ = 0;
  bool pendingWrap_ = false;
  bool escape_ = false, inCsi_ = false;
  bool synchronized_ = false;
  bool reverseVideo_ = false;
  int colourChanges_ = 0;  // SGR sequences so far
  std::string csi_;
};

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
