// The page as a terminal image: where it goes in cells, and the sixel and kitty graphics
// encoders, each read back by a decoder of its own here and compared with the page as the
// layout's pixel mapping shows it.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "animation/Animation.h"
#include "display/Palette.h"
#include "platform/terminal/pictures/ImageLayout.h"
#include "platform/terminal/pictures/KittyEncoder.h"
#include "platform/terminal/pictures/PngWriter.h"
#include "platform/terminal/pictures/SixelEncoder.h"
#include "support/TestDisplay.h"

namespace whorls {
namespace {

// Checks image placement, sixel output, kitty output and the PNG writer against pixel data worked
// out independently. A fixture page goes through an encoder into a string, a reader turns that
// string back into an Image, and mismatchesBetween compares it with expectedImage, the common
// reference for the stretch from 200 page rows to 240. The readers report malformed input as test
// failures while they parse, and also record facts such as run lengths, row filters and chunks,
// which separate tests judge. Sizes must be asserted equal before pixels are compared, because the
// comparison indexes both images by the expected size.
constexpr int kW = PageMemory::kWidth;
constexpr int kH = PageMemory::kHeight;

// ---- Layout -------------------------------------------------------------------------------

struct LayoutCase {
  // Becomes part of the test's name through the generator at the end of the table, so it must be
  // unique and hold only characters googletest accepts there.
  const char* name;
  TerminalSize terminal;
  CellPixels cell;
  // The sixel maximum in pixels; 0 in either one means that limit is not known and does not count.
  int maxWidth, maxHeight;
  // Empty where not even scale 1 fits or the cell size is unknown.
  std::optional<ImageLayout> expected;  // {scale, column, row, width, height, columns, rows}
};

class ImageLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ImageLayoutTable, GivesTheLargestScaleCentredOnCells) {
  const LayoutCase& c = GetParam();
  const std::optional<ImageLayout> layout =
      layoutImage(c.terminal, c.cell, c.maxWidth, c.maxHeight);
  // Must stop the test on a difference: past this line both are present or both are empty, which
  // makes the early return and the two dereferences valid.
  ASSERT_EQ(layout.has_value(), c.expected.has_value());
  if (!layout) return;
  EXPECT_EQ(*layout, *c.expected);
  EXPECT_LE(layout->column + layout->columns, c.terminal.columns);
  EXPECT_LE(layout->row + layout->rows, c.terminal.rows - 1);  // the last row stays free
}

// The offsets are half of what is left over, rounded down, with the last row taken off first. For
// Vt80x24, 320 / 8 is 40 columns, leaving 40 and so column 20; 240 / 16 is 15 of 23 rows, leaving
// 8 and so row 4. For PartialCells, 640 / 7 rounds up to 92 columns, and 39 - 32 = 7 spare rows
// give row 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageLayoutTable,
    ::testing::Values(
        // 640 x 368 free pixels: 320 x 240 fits, 640 x 480 does not.
        LayoutCase{"Vt80x24", {80, 24}, {8, 16}, 0, 0, ImageLayout{1, 20, 4, 320, 240, 40, 15}},
        // 1280 x 784: three times, 960 x 720 in 120 x 45 cells.
        LayoutCase{
            "Wide160x50", {160, 50}, {8, 16}, 0, 0, ImageLayout{3, 20, 2, 960, 720, 120, 45}},
        // 30 rows of 16 are 480 pixels, but the last row must stay free: only scale 1.
        LayoutCase{
            "LastRowKeptFree", {80, 30}, {8, 16}, 0, 0, ImageLayout{1, 20, 7, 320, 240, 40, 15}},
        // One row more and 640 x 480 fills every cell above the last row.
        LayoutCase{"ExactFitAboveLastRow",
                   {80, 31},
                   {8, 16},
                   0,
                   0,
                   ImageLayout{2, 0, 0, 640, 480, 80, 30}},
        // The sixel maximum caps scale 3 to 2 (800 / 320), centred in what is left.
        LayoutCase{"SixelMaximumCaps",
                   {160, 50},
                   {8, 16},
                   800,
                   800,
                   ImageLayout{2, 40, 9, 640, 480, 80, 30}},
        // Only the height known: 500 / 240 gives 2.
        LayoutCase{"SixelMaximumHeightOnly",
                   {160, 50},
                   {8, 16},
                   0,
                   500,
                   ImageLayout{2, 40, 9, 640, 480, 80, 30}},
        // xterm's usual 1000 x 1000 on a large screen: 3 of a possible 8.
        LayoutCase{"LargeScreenXtermMaximum",
                   {300, 100},
                   {10, 20},
                   1000,
                   1000,
                   ImageLayout{3, 102, 31, 960, 720, 96, 36}},
        // No maximum said, room for 8: the largest scale there is.
        LayoutCase{"LargeScreenCapped",
                   {300, 100},
                   {10, 20},
                   0,
                   0,
                   ImageLayout{kMaxImageScale, 86, 25, 1280, 960, 128, 48}},
        // Cells that do not divide the image: it reaches into a last, partial cell.
        LayoutCase{
            "PartialCells", {100, 40}, {7, 15}, 0, 0, ImageLayout{2, 4, 3, 640, 480, 92, 32}},
        LayoutCase{
            "ExactlyOneScaleWide", {40, 24}, {8, 16}, 0, 0, ImageLayout{1, 0, 4, 320, 240, 40, 15}},
        LayoutCase{"OneColumnTooNarrow", {39, 24}, {8, 16}, 0, 0, std::nullopt},
        // 15 rows of 16 are 240 pixels, but not without the last one.
        LayoutCase{"TooShortWithoutLastRow", {80, 15}, {8, 16}, 0, 0, std::nullopt},
        LayoutCase{"SixelMaximumBelowScaleOne", {160, 50}, {8, 16}, 300, 300, std::nullopt},
        LayoutCase{"UnknownCellWidth", {80, 24}, {0, 16}, 0, 0, std::nullopt},
        LayoutCase{"UnknownCellHeight", {80, 24}, {8, 0}, 0, 0, std::nullopt},
        LayoutCase{"OneRowTerminal", {400, 1}, {8, 300}, 0, 0, std::nullopt}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// ---- Pages and the expected image ---------------------------------------------------------

struct Image {
  int width = 0;
  int height = 0;
  std::vector<int> pixels;  // colour indices, -1 where nothing was drawn
  // Pixels are stored row by row, so the index is y * width + x. Nothing is checked here: x and y
  // must lie inside the image.
  int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The page as an image at `scale` shows it: column x is page column x / k, row y page row
// y * 200 / (240k).
Image expectedImage(const PageMemory::Page& page, int scale) {
  // 240 rows for 200 page rows, so at scale 1 six output rows show five page rows.
  Image image{kW * scale, 240 * scale, {}};
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Integer division picks the page row. At scale 1, output rows 0 to 6 give 0, 0, 1, 2, 3, 4
      // and 5: page row 0 is shown twice and the others in that group once.
      image.pixels[static_cast<std::size_t>(y) * image.width + x] =
          page[(y * kH / image.height) * kW + x / scale];
    }
  }
  return image;
}

// Dots of six colours (colours 2, 3, 5, 7, 8, 10, 11, 13 and 14 unused): in the corners, on page
// rows that fall on the first and the last row of a band, in a line long enough for runs, and in
// neighbours of different colours.
PageMemory::Page fixturePage() {
  // The braces set every pixel to colour 0, the background the dots stand on.
  PageMemory::Page page{};
  auto dot = [&](int x, int y, int colour) {
    page[y * kW + x] = static_cast<std::uint8_t>(colour);
  };
  dot(0, 0, 15);
  dot(319, 0, 4);
  dot(0, 199, 9);
  dot(319, 199, 12);
  dot(100, 4, 1);  // at scale 1, output row 5: the last row of the first band
  dot(100, 5, 6);  // output row 6: the first of the second
  dot(101, 5, 1);
  for (int x = 20; x < 90; ++x)
    dot(x, 120, 12);
  // Odd columns get 9 and even ones 6, so no two neighbours match and no run can form at scale 1.
  for (int x = 200; x < 210; ++x)
    dot(x, 77, x % 2 ? 9 : 6);
  // Two page rows, one above the other, put several bits into one sixel. At scale 1, page row 100
  // covers output rows 120 and 121 and page row 101 covers 122: the top three rows of band 20,
  // bits 0 to 2, value 7.
  dot(160, 100, 15);
  dot(160, 101, 15);
  return page;
}

PageMemory::Page randomPage() {
  // The fixed seed gives the same page on every run with one standard library. Another library may
  // map the numbers to colours differently, which does no harm, as the expected image is computed
  // from the same page.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> colour(0, 15);
  PageMemory::Page page;
  for (auto& pixel : page)
    pixel = static_cast<std::uint8_t>(colour(random));
  return page;
}

// The last page of the figure's drawing, as the playback shows it.
const PageMemory::Page& figurePage() {
  // The scene is run once, on the first call, and its result kept for all later ones. The lambda
  // returns the page by value, so the copy outlives the display it was drawn on.
  static const PageMemory::Page page = [] {
    testing::TestDisplayOptions options;
    options.keys = testing::TestDisplayOptions::Keys::Script;
    testing::TestDisplay screen(options);
    Animation animation(screen.display());
    // The key is put in the script before the scene starts, and the page is read only after
    // runScene has ended.
    screen.script().add(ScriptedKey{ScriptedKey::From::Playback, 0, KeyPress::of(keys::kEsc)});
    screen.exitStatusOf([&] { animation.runScene(); });
    return screen.display().pages().page(6);
  }();
  return page;
}

std::uint16_t coloursOf(const PageMemory::Page& page) {
  // One bit per colour: colours 0 and 9 give 0x201. Sixteen bits are enough because page pixels
  // are 0 to 15.
  std::uint16_t used = 0;
  for (std::uint8_t pixel : page)
    used |= static_cast<std::uint16_t>(1u << pixel);
  return used;
}

// Counts every difference but reports only the first five, so that a broken encoder does not flood
// the log with hundreds of thousands of lines. `got` is indexed by the size of `expected`, so
// callers assert equal sizes first.
int mismatchesBetween(const Image& got, const Image& expected) {
  int mismatches = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      if (got.at(x, y) != expected.at(x, y) && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << got.at(x, y) << ", expected "
                      << expected.at(x, y);
      }
    }
  }
  return mismatches;
}

// The order matters: caseName uses the value as an index into its table of names.
enum class Fixture { Dots, Random, Figure };

// Returns references to static pages, valid for the rest of the run. The dots and the noise are
// made on the first call, whichever fixture is asked for; the figure is made only when it is
// wanted.
const PageMemory::Page& pageOf(Fixture fixture) {
  static const PageMemory::Page dots = fixturePage();
  static const PageMemory::Page noise = randomPage();
  switch (fixture) {
    case Fixture::Dots:
      return dots;
    case Fixture::Random:
      return noise;
    case Fixture::Figure:
      break;
  }
  return figurePage();
}

struct EncodeCase {
  Fixture fixture;
  int scale;
};

std::string caseName(const ::testing::TestParamInfo<EncodeCase>& info) {
  static const char* const kNames[] = {"Dots", "Random", "Figure"};
  return std::string(kNames[static_cast<int>(info.param.fixture)]) + "AtScale" +
         std::to_string(info.param.scale);
}

// Shared by the sixel and the kitty suites, so both encoders are held to the same pages and
// scales.
const auto kEncodeCases = ::testing::Values(
    EncodeCase{Fixture::Dots, 1}, EncodeCase{Fixture::Dots, 2}, EncodeCase{Fixture::Dots, 3},
    EncodeCase{Fixture::Random, 1}, EncodeCase{Fixture::Random, 3}, EncodeCase{Fixture::Figure, 2});

// ---- Sixel --------------------------------------------------------------------------------

// Just enough of a sixel reader: the introducer, raster attributes, colour definitions and
// selections, sixels with and without repeats, "$" and "-". Anything else is a failure, and so
// is a pixel outside the declared size. It notes what the encoder's own rules are checked by.
struct SixelImage {
  // Starts with every pixel at -1, so a place the encoder never draws differs from any expected
  // colour and shows up as a mismatch.
  Image image;
  // Indexed by register number; an entry stays empty until the stream defines it, which is how use
  // before definition is noticed.
  std::vector<std::optional<Rgb>> registers = std::vector<std::optional<Rgb>>(256);
  int definitions = 0;
  // Per band: the register and the extent of its first drawing.
  struct BandStart {
    int colour = -1;
    char sixel = 0;
    int count = 0;
  };
  std::vector<BandStart> bandStarts;
  int wastefulRuns = 0;     // "!n" where n plain sixels would not be longer
  int missedRuns = 0;       // a plain sixel written more times than a run would take
  bool terminated = false;  // ended with ST, and nothing after it
};

// For values of zero and up; a minus sign would be counted as a digit.
int digitsOf(int value) {
  return static_cast<int>(std::to_string(value).size());
}

// Walks the text once with a single index `i`, which the helper number() moves too. Faults in the
// header end the decoding early with an almost empty result; most later ones are reported and
// decoding goes on.
SixelImage decodeSixel(const std::string& text) {
  SixelImage result;
  // The 1 in the second place tells a sixel terminal to leave undrawn pixels as they are, so the
  // encoder has to draw the whole image itself to cover what was on the screen.
  const std::string introducer = "\x1bP0;1;0q";
  if (text.compare(0, introducer.size(), introducer) != 0) {
    ADD_FAILURE() << "no sixel introducer";
    return result;
  }
  std::size_t i = introducer.size();
  // Reads digits from `i` on and leaves `i` at the first other character. With no digit there it
  // returns 0 and does not move.
  auto number = [&] {
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      value = value * 10 + (text[i++] - '0');
    return value;
  };
  if (text[i] != '"') {
    ADD_FAILURE() << "no raster attributes";
    return result;
  }
  ++i;
  int attributes[4];
  // In order: the two parts of the pixel aspect ratio, the width and the height, with ";" between
  // them. The last is followed directly by the data, so no separator is consumed after it.
  for (int a = 0; a < 4; ++a) {
    attributes[a] = number();
    if (a < 3 && text[i++] != ';') ADD_FAILURE() << "raster attribute " << a;
  }
  EXPECT_EQ(attributes[0], 1);
  EXPECT_EQ(attributes[1], 1);
  Image& image = result.image;
  image.width = attributes[2];
  image.height = attributes[3];
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, -1);

  int colour = 0, x = 0, band = 0;
  bool bandStarted = false;
  char lastPlain = 0;
  int plainRepeats = 0;
  // A run "!n" and its sixel take 2 characters plus the digits of n. Four plain sixels are
  // therefore a missed run, as "!4~" takes three characters; three plain ones are not, as "!3~" is
  // no shorter.
  auto endPlainRun = [&] {
    if (plainRepeats > 2 + digitsOf(plainRepeats)) ++result.missedRuns;
    plainRepeats = 0;
    lastPlain = 0;
  };
  // Draws one sixel `count` times from the current x, which moves on even where no bit is set.
  // Colours drawn later overwrite earlier ones, as on the terminal. The caller has made sure that
  // the register number is at most 255.
  auto draw = [&](char sixel, int count) {
    if (!bandStarted) {
      bandStarted = true;
      result.bandStarts.push_back({colour, sixel, count});
    }
    if (!result.registers[colour]) ADD_FAILURE() << "register " << colour << " used undefined";
    // "?" stands for no pixels and "~" for all six, 63. The lowest bit is the top row of the band.
    const int bits = sixel - '?';
    for (int n = 0; n < count; ++n, ++x) {
      for (int bit = 0; bit < 6; ++bit) {
        if (!(bits & (1 << bit))) continue;
        const int y = band * 6 + bit;
        if (x >= image.width || y >= image.height) {
          ADD_FAILURE() << "pixel " << x << "," << y << " outside the image";
          // Leaves the whole drawing at the first pixel outside, so a run that is too long gives
          // one failure instead of one for each pixel.
          return;
        }
        image.pixels[static_cast<std::size_t>(y) * image.width + x] = colour;
      }
    }
  };
  while (i < text.size()) {
    const char c = text[i];
    // Everything that is not the same plain sixel ends the run, including "!", "#", "$" and the
    // final escape, so the last run before the end is judged as well. At the start there is
    // nothing counted and the call has no effect.
    if (c != lastPlain) endPlainRun();
    if (c == '\x1b') {
      // Compares all the remaining text, so a single byte after the terminator leaves this false.
      // It also stays false if the text runs out without an escape.
      result.terminated = text.compare(i, std::string::npos, "\x1b\\") == 0;
      break;
    }
    ++i;
    if (c == '#') {
      colour = number();
      // Must come before any use of the number as an index into the 256 registers.
      if (colour > 255) {
        ADD_FAILURE() << "register " << colour;
        break;
      }
      // A ";" after the number makes it a definition, "#n;2;r;g;b" with channels in percent;
      // without it the register is just selected.
      if (i < text.size() && text[i] == ';') {
        ++i;
        const int model = number();
        EXPECT_EQ(model, 2) << "not RGB";
        int channel[3];
        for (int& value : channel) {
          EXPECT_EQ(text[i++], ';');
          value = number();
          EXPECT_LE(value, 100);
        }
        // Percent back to 0 to 255, rounded to the nearest. The way there and back can move a
        // value by one: 170 is 66.7 percent, rounded to 67, and (67 * 255 + 50) / 100 is 171. That
        // is why the palette test allows a difference of 1.
        auto back = [](int percent) {
          return static_cast<std::uint8_t>((percent * 255 + 50) / 100);
        };
        result.registers[colour] = Rgb{back(channel[0]), back(channel[1]), back(channel[2])};
        ++result.definitions;
      }
    } else if (c == '!') {
      const int count = number();
      // The same reckoning as in endPlainRun from the other side: a count of 3 is wasteful, a
      // count of 4 is not.
      if (count <= 2 + digitsOf(count)) ++result.wastefulRuns;
      const char sixel = text[i++];
      if (sixel < '?' || sixel > '~') ADD_FAILURE() << "repeat of " << int(sixel);
      draw(sixel, count);
    } else if (c >= '?' && c <= '~') {
      lastPlain = c;
      ++plainRepeats;
      draw(c, 1);
    } else if (c == '$') {
      // Back to the left edge of the same band, to lay another colour over it. The band does not
      // count as started again.
      x = 0;
    } else if (c == '-') {
      // Left edge of the next band, six rows down. The selected colour stays as it was.
      x = 0;
      ++band;
      bandStarted = false;
    } else {
      ADD_FAILURE() << "unexpected byte " << int(static_cast<unsigned char>(c)) << " at " << i - 1;
      break;
    }
  }
  return result;
}

std::string sixelOf(const PageMemory::Page& page, int scale) {
  std::string out;
  // The sink writes into `out` through a reference, and the flush below hands over whatever it
  // still holds before the text is returned.
  ByteSink sink([&out](std::string_view bytes) { out.append(bytes); });
  SixelEncoder encoder(sink);
  encoder.encode(page, scale);
  sink.flush();
  return out;
}

class SixelRoundTrip : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SixelRoundTrip, DecodesToThePageAsTheLayoutMapsIt) {
  const PageMemory::Page& page = pageOf(GetParam().fixture);
  const int scale = GetParam().scale;
  const SixelImage decoded = decodeSixel(sixelOf(page, scale));
  EXPECT_TRUE(decoded.terminated);
  const Image expected = expectedImage(page, scale);
  // These two must stop the test, since the comparison after them reads the decoded image by the
  // expected size.
  ASSERT_EQ(decoded.image.width, expected.width);
  ASSERT_EQ(decoded.image.height, expected.height);
  EXPECT_EQ(mismatchesBetween(decoded.image, expected), 0);
}

TEST_P(SixelRoundTrip, DefinesOnlyTheColoursUsedWithinOneOfThePalette) {
  const PageMemory::Page& page = pageOf(GetParam().fixture);
  const SixelImage decoded = decodeSixel(sixelOf(page, GetParam().scale));
  // Colour 0 is always expected, even on a page without it, because every band begins by drawing
  // it across.
  const std::uint16_t used = coloursOf(page) | 1;
  int usedCount = 0;
  for (int colour = 0; colour < 256; ++colour) {
    // The comparison comes first so that the shift is made only for colours 0 to 15, never by up
    // to 255 places.
    const bool isUsed = colour < 16 && (used & (1u << colour));
    usedCount += isUsed;
    ASSERT_EQ(decoded.registers[colour].has_value(), isUsed) << "register " << colour;
    if (!isUsed) continue;
    const Rgb got = *decoded.registers[colour], want = kPalette[colour];
    EXPECT_NEAR(got.r, want.r, 1) << "colour " << colour;
    EXPECT_NEAR(got.g, want.g, 1) << "colour " << colour;
    EXPECT_NEAR(got.b, want.b, 1) << "colour " << colour;
  }
  // The loop has shown that the right registers are set; an equal count shows in addition that
  // none was defined twice.
  EXPECT_EQ(decoded.definitions, usedCount);  // each once
}

TEST_P(SixelRoundTrip, EveryBandStartsWithColourZeroAcross) {
  const int scale = GetParam().scale;
  const SixelImage decoded = decodeSixel(sixelOf(pageOf(GetParam().fixture), scale));
  // 40 bands for each step of scale: 240 rows divided by the 6 of a band, with nothing left over.
  ASSERT_EQ(decoded.bandStarts.size(), static_cast<std::size_t>(240 * scale / 6));
  for (std::size_t band = 0; band < decoded.bandStarts.size(); ++band) {
    const SixelImage::BandStart& start = decoded.bandStarts[band];
    EXPECT_EQ(start.colour, 0) << "band " << band;
    EXPECT_EQ(start.sixel, '~') << "band " << band;
    // The whole width in one drawing, "!320~" at scale 1. Together with the full sixel this covers
    // each pixel of the band once before other colours are laid over it.
    EXPECT_EQ(start.count, kW * scale) << "band " << band;
  }
}

TEST_P(SixelRoundTrip, RunsExactlyWhereTheyAreShorter) {
  const SixelImage decoded = decodeSixel(sixelOf(pageOf(GetParam().fixture), GetParam().scale));
  EXPECT_EQ(decoded.wastefulRuns, 0);
  EXPECT_EQ(decoded.missedRuns, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, SixelRoundTrip, kEncodeCases, caseName);

// ---- Kitty --------------------------------------------------------------------------------

// One graphics command: its keys and its payload.
struct KittyCommand {
  std::string keys;
  std::string payload;
};

std::vector<KittyCommand> splitCommands(const std::string& text) {
  std::vector<KittyCommand> commands;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 3, "\x1b_G") != 0) {
      ADD_FAILURE() << "not a graphics command at " << i;
      break;
    }
    const std::size_t end = text.find("\x1b\\", i);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated graphics command";
      break;
    }
    const std::string body = text.substr(i + 3, end - i - 3);
    const std::size_t semicolon = body.find(';');
    commands.push_back({body.substr(0, semicolon),
                        semicolon == std::string::npos ? "" : body.substr(semicolon + 1)});
    i = end + 2;
  }
  return commands;
}

// Four characters carry three bytes, less one for each "=". "QQ==" has the digits 16 and 16, which
// make the group 0x410000: with two paddings only the top byte, 0x41, is kept.
std::vector<std::uint8_t> decodeBase64(const std::string& text) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(text.size() % 4, 0u);
  for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        ++padding;
        group <<= 6;
        continue;
      }
      const std::size_t digit = kDigits.find(c);
      // A digit after an "=" is as wrong as an unknown character, since padding may only stand at
      // the end of a group.
      if (digit == std::string::npos || padding) ADD_FAILURE() << "base64 digit " << int(c);
      group = (group << 6) | static_cast<std::uint32_t>(digit & 63);
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

struct PngImage {
  Image image;
  int bitDepth = 0;
  int colourType = -1;
  std::vector<Rgb> palette;
  std::vector<int> rowFilters;  // the filter type of each row, from the inflated image data
};

// What libpng reads from: the bytes stay with the caller and must outlive the reading; `offset` is
// the next byte to hand out and never passes the end.
struct PngSource {
  const std::vector<std::uint8_t>* bytes;
  std::size_t offset = 0;
};

// libpng calls this for each piece it needs and expects exactly `length` bytes. If fewer are left,
// png_error does not return but jumps to the setjmp in readPng.
void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->bytes->size() - source->offset) png_error(png, "PNG ends early");
  std::memcpy(out, source->bytes->data() + source->offset, length);
  source->offset += length;
}

std::uint32_t bigEndian(const std::uint8_t* p) {
  // The first byte is widened to unsigned before the shift, because shifting it by 24 as an int
  // could reach the sign bit. The bytes 00 00 01 40 give 320.
  return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The filter byte of every row, by inflating the IDAT chunks; libpng's reader hides them.
std::vector<int> rowFiltersOf(const std::vector<std::uint8_t>& bytes, int height, int rowBytes) {
  std::vector<std::uint8_t> compressed;
  // Starts after the 8 bytes of the PNG signature. A chunk is a 4-byte length, a 4-byte type, the
  // data and a 4-byte CRC, hence the steps of 12 plus the length.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = bigEndian(&bytes[at]);
    if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) {
      compressed.insert(compressed.end(), bytes.begin() + at + 8, bytes.begin() + at + 8 + length);
    }
    at += 12 + length;
  }
  // Each row of the inflated data is one filter byte followed by the packed pixels.
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(height) * (rowBytes + 1));
  uLongf rawLength = raw.size();
  // Fails if the data inflates to more than the rows need; the check of the length after it
  // catches data that is too short.
  EXPECT_EQ(uncompress(raw.data(), &rawLength, compressed.data(), compressed.size()), Z_OK);
  EXPECT_EQ(rawLength, raw.size());
  std::vector<int> filters;
  for (int y = 0; y < height; ++y)
    filters.push_back(raw[static_cast<std::size_t>(y) * (rowBytes + 1)]);
  return filters;
}

PngImage readPng(const std::vector<std::uint8_t>& bytes) {
  PngImage result;
  PngSource source{&bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Errors in the libpng calls below come back here with a value other than zero. The image read
  // so far is given back with a test failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng cannot read the image";
    return result;
  }
  png_set_read_fn(png, &source, readFromMemory);
  png_read_info(png, info);
  result.bitDepth = png_get_bit_depth(png, info);
  result.colourType = png_get_color_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count)) {
    for (int i = 0; i < count; ++i)
      result.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  }
  png_set_packing(png);  // one byte per index
  Image& image = result.image;
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  std::vector<png_byte> row(static_cast<std::size_t>(image.width));
  for (int y = 0; y < image.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (int x = 0; x < image.width; ++x)
      image.pixels[static_cast<std::size_t>(y) * image.width + x] = row[x];
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // The row length, two pixels to a byte and rounded up, holds only at this depth: 7 pixels take 4
  // bytes. At other depths the list stays empty and the size checks in the filter tests fail.
  if (result.bitDepth == 4) {
    result.rowFilters = rowFiltersOf(bytes, image.height, (image.width + 1) / 2);
  }
  return result;
}

// The image one encode() transmitted, with the checks of its chunking.
struct KittyFrame {
  std::vector<KittyCommand> commands;
  std::string id;
  std::vector<std::uint8_t> png;
};

// Compares only at the start of each entry between commas, so a letter that occurs as a value is
// not taken for a key: in "a=d,d=I,i=1", "d" gives "I". A missing key gives an empty string.
std::string valueOf(const std::string& keys, const std::string& key) {
  const std::string prefix = key + "=";
  std::size_t at = 0;
  while (at < keys.size()) {
    std::size_t end = keys.find(',', at);
    if (end == std::string::npos) end = keys.size();
    if (keys.compare(at, prefix.size(), prefix) == 0) {
      return keys.substr(at + prefix.size(), end - at - prefix.size());
    }
    at = end + 1;
  }
  return "";
}

// The transmission at the start of `commands`: the first command with all the keys, the
// following ones with "m" only, every payload at most 4096 characters, the last with m=0.
KittyFrame takeTransmission(const std::vector<KittyCommand>& commands, std::size_t& next) {
  // `next` is where to start and, on return, the command after the transmission. Tests compare it
  // with the number of commands to see whether a deletion follows.
  KittyFrame frame;
  std::string base64;
  for (; next < commands.size(); ++next) {
    const KittyCommand& command = commands[next];
    const bool first = frame.commands.empty();
    if (first) {
      frame.id = valueOf(command.keys, "i");
      // The id and "m" are taken from the command itself and put back into the full text, so the
      // comparison fixes the other values, the order of the keys and that there are no more of
      // them.
      EXPECT_EQ(command.keys,
                "a=T,f=100,i=" + frame.id + ",q=2,C=1,m=" + valueOf(command.keys, "m"));
    } else {
      EXPECT_TRUE(command.keys == "m=0" || command.keys == "m=1") << command.keys;
    }
    EXPECT_LE(command.payload.size(), 4096u);
    EXPECT_FALSE(command.payload.empty());
    frame.commands.push_back(command);
    // The payloads are joined first and decoded as one text, since together they form a single
    // base64 encoding of the PNG.
    base64 += command.payload;
    const std::string more = valueOf(command.keys, "m");
    if (more == "0") {
      // The break skips the loop's own increment, so the last command has to be passed here.
      ++next;
      break;
    }
    EXPECT_EQ(more, "1");
    EXPECT_EQ(command.payload.size(), 4096u) << "a chunk before the last one is not full";
  }
  EXPECT_EQ(valueOf(frame.commands.back().keys, "m"), "0") << "no last chunk";
  frame.png = decodeBase64(base64);
  return frame;
}

std::string kittyOf(KittyEncoder& encoder, ByteSink& sink, std::string& out,
                    const PageMemory::Page& page, int scale) {
  // Cleared first, so the result is the output of this one call. The encoder comes from the caller
  // because it remembers between calls which image it showed last.
  out.clear();
  const Status status = encoder.encode(page, scale);
  EXPECT_TRUE(status.ok()) << status.message();
  sink.flush();
  return out;
}

class KittyRoundTrip : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(KittyRoundTrip, TransmitsThePageAsAnExactFourBitPalettePng) {
  const PageMemory::Page& page = pageOf(GetParam().fixture);
  const int scale = GetParam().scale;
  std::string out;
  ByteSink sink([&out](std::string_view bytes) { out.append(bytes); });
  KittyEncoder encoder(sink);
  const std::vector<KittyCommand> commands =
      splitCommands(kittyOf(encoder, sink, out, page, scale));
  std::size_t next = 0;
  const KittyFrame frame = takeTransmission(commands, next);
  EXPECT_EQ(next, commands.size()) << "a first image has nothing to delete";

  const PngImage png = readPng(frame.png);
  EXPECT_EQ(png.bitDepth, 4);
  EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
  // Must stop the test on a wrong size, as the loop below indexes all sixteen entries.
  ASSERT_EQ(png.palette.size(), 16u);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(png.palette[i], kPalette[i]) << "colour " << i;
  const Image expected = expectedImage(page, scale);
  ASSERT_EQ(png.image.width, expected.width);
  ASSERT_EQ(png.image.height, expected.height);
  EXPECT_EQ(mismatchesBetween(png.image, expected), 0);
}

// A row that shows the same page row as the one above goes "up" filtered (all zeros), every
// other row unfiltered.
TEST_P(KittyRoundTrip, RepeatedRowsGoUpFilteredTheOthersUnfiltered) {
  const int scale = GetParam().scale;
  std::string out;
  ByteSink sink([&out](std::string_view bytes) { out.append(bytes); });
  KittyEncoder encoder(sink);
  const std::vector<KittyCommand> commands =
      splitCommands(kittyOf(encoder, sink, out, pageOf(GetParam().fixture), scale));
  std::size_t next = 0;
  const PngImage png = readPng(takeTransmission(commands, next).png);
  const int height = 240 * scale;
  ASSERT_EQ(png.rowFilters.size(), static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Goes by page row and not by content: two different page rows that look alike still count as
    // new. At scale 1, output rows 0 and 1 both map to page row 0, so row 1 is a repeat; row 2
    // maps to page row 1 and is not.
    const bool repeat = y > 0 && y * kH / height == (y - 1) * kH / height;
    // 2 is the PNG filter "up", 0 is no filter.
    EXPECT_EQ(png.rowFilters[y], repeat ? 2 : 0) << "row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, KittyRoundTrip, kEncodeCases, caseName);

// The page holds 320 x 200 random colours of 4 bits, 32000 bytes even when packed perfectly.
// Base64 makes that 42668 characters, more than ten chunks of 4096.
TEST(KittyEncoder, SplitsALargeImageIntoFullChunks) {
  std::string out;
  ByteSink sink([&out](std::string_view bytes) { out.append(bytes); });
  KittyEncoder encoder(sink);
  const std::vector<KittyCommand> commands =
      splitCommands(kittyOf(encoder, sink, out, pageOf(Fixture::Random), 2));
  std::size_t next = 0;
  const KittyFrame frame = takeTransmission(commands, next);
  // Random colours hardly compress: 320 x 480 bytes of pixels make well over ten chunks.
  EXPECT_GT(frame.commands.size(), 10u);
}

TEST(KittyEncoder, AlternatesIdsAndDeletesTheOlderAfterShowingTheNewer) {
  std::string out;
  ByteSink sink([&out](std::string_view bytes) { out.append(bytes); });
  KittyEncoder encoder(sink);
  const PageMemory::Page& page = pageOf(Fixture::Dots);

  std::vector<std::string> ids;
  for (int frame = 0; frame < 4; ++frame) {
    const std::vector<KittyCommand> commands = splitCommands(kittyOf(encoder, sink, out, page, 1));
    std::size_t next = 0;
    ids.push_back(takeTransmission(commands, next).id);
    // Nothing has been shown before the first image, so its transmission is all there is.
    if (frame == 0) {
      EXPECT_EQ(next, commands.size());
      continue;
    }
    // Exactly one command follows the transmission, and since it comes after it, the new image is
    // up before the old one goes.
    ASSERT_EQ(next + 1, commands.size()) << "frame " << frame;
    EXPECT_EQ(commands[next].keys, "a=d,d=I,i=" + ids[frame - 1] + ",q=2");
    EXPECT_TRUE(commands[next].payload.empty());
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(ids[0], ids[2]);
  EXPECT_EQ(ids[1], ids[3]);
  EXPECT_TRUE(ids[0] == std::to_string(KittyEncoder::kFirstImageId) ||
              ids[0] == std::to_string(KittyEncoder::kSecondImageId));
}

TEST(KittyEncoder, DeleteAllClearsTheScreenAndTheNextImageDeletesNothing) {
  std::string out;
  ByteSink sink([&out](std::string_view bytes) { out.append(bytes); });
  KittyEncoder encoder(sink);
  const PageMemory::Page& page = pageOf(Fixture::Dots);
  kittyOf(encoder, sink, out, page, 1);
  // Drops the first image's output, so that the comparison sees the bytes of deleteAll alone.
  out.clear();
  encoder.deleteAll();
  sink.flush();
  EXPECT_EQ(out, "\x1b_Ga=d,d=A,q=2\x1b\\");

  const std::vector<KittyCommand> commands = splitCommands(kittyOf(encoder, sink, out, page, 1));
  std::size_t next = 0;
  takeTransmission(commands, next);
  // With the screen cleared, the encoder must have forgotten its previous id: no deletion follows,
  // just as for a first image.
  EXPECT_EQ(next, commands.size());
}

TEST(KittyEncoder, RefusesAScaleBeyondItsStorageAndWritesNothing) {
  std::string out;
  ByteSink sink([&out](std::string_view bytes) { out.append(bytes); });
  KittyEncoder encoder(sink, 2);
  const PageMemory::Page& page = pageOf(Fixture::Dots);
  // One step above the maximum of 2 given to the encoder, and one below the smallest scale.
  for (const int scale : {3, 0}) {
    const Status status = encoder.encode(page, scale);
    EXPECT_FALSE(status.ok()) << "scale " << scale;
    EXPECT_NE(status.message().find("scale"), std::string::npos) << status.message();
  }
  sink.flush();
  EXPECT_EQ(out, "");
  // The refusals changed nothing: the first image shown still deletes nothing.
  const std::vector<KittyCommand> commands = splitCommands(kittyOf(encoder, sink, out, page, 2));
  std::size_t next = 0;
  takeTransmission(commands, next);
  EXPECT_EQ(next, commands.size());
}

// ---- The PNG writer -----------------------------------------------------------------------

// An image as the writer takes it: packed rows, and one pointer per row, a row identical to the
// one above given by the same pointer (the same row again, to go "up" filtered).
struct PackedImage {
  int width = 0;
  // One entry for each row that differs from the one above. `rows` points into these buffers, so a
  // PackedImage may be moved, but a copy would still point into the original.
  std::vector<std::vector<std::uint8_t>> storage;
  std::vector<const std::uint8_t*> rows;
};

PackedImage packed(const Image& image) {
  PackedImage result{image.width, {}, {}};
  // Two pixels to a byte, rounded up; with an odd width the low half of the last byte stays 0.
  const std::size_t rowBytes = (static_cast<std::size_t>(image.width) + 1) / 2;
  for (int y = 0; y < image.height; ++y) {
    std::vector<std::uint8_t> row(rowBytes, 0);
    // The left pixel of a pair goes into the high four bits: colours 3 and 10 become 0x3a.
    for (int x = 0; x < image.width; ++x)
      row[x / 2] |= static_cast<std::uint8_t>(image.at(x, y) << (x % 2 ? 0 : 4));
    // The last stored row always has the content of the row above, because rows are left out only
    // when they equal it. A blank image thus has one stored row and the same pointer for each
    // line.
    if (!result.storage.empty() && result.storage.back() == row) {
      result.rows.push_back(result.rows.back());
      continue;
    }
    result.storage.push_back(std::move(row));  // its bytes stay put as the storage grows
    result.rows.push_back(result.storage.back().data());
  }
  return result;
}

Image blankImage(int width, int height) {
  return Image{width, height, std::vector<int>(static_cast<std::size_t>(width) * height, 0)};
}

Image noiseImage(int width, int height, unsigned seed) {
  Image image = blankImage(width, height);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> colour(0, 15);
  for (int& pixel : image.pixels)
    pixel = colour(random);
  return image;
}

// Noise whose rows repeat, each as a copy of its own, every `period` rows.
Image periodicNoise(int width, int height, int period) {
  Image image = noiseImage(width, height, 5);
  // Runs downwards, so a row may copy one that is itself a copy, and the first `period` rows
  // repeat to the bottom. For periods above 1, neighbouring rows stay different and keep their own
  // buffers, so the repeats are left for the compressor to find.
  for (int y = period; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.pixels[static_cast<std::size_t>(y) * width + x] = image.at(x, y - period);
  }
  return image;
}

// Gives the writer a buffer of the largest size it may need and then cuts it to what was written.
// A refusal is reported as a failure and leaves the result empty.
std::vector<std::uint8_t> pngOf(PngWriter& writer, const PackedImage& image) {
  std::vector<std::uint8_t> out(
      PngWriter::maxBytes(image.width, static_cast<int>(image.rows.size())));
  const Result<std::size_t> written = writer.write(image.width, image.rows, out);
  EXPECT_TRUE(written.ok()) << written.message();
  out.resize(written ? *written : 0);
  return out;
}

// The page at four times its size, 320 x 4 by 240 x 4.
constexpr int kMaxWriterWidth = 1280;
constexpr int kMaxWriterHeight = 960;

struct WriterCase {
  const char* name;
  // A function and not an image, so the pixels are made when the test runs and not while the cases
  // are being listed.
  std::function<Image()> image;
};

// googletest finds this by its name and uses it to print the parameter as the case's name.
void PrintTo(const WriterCase& writerCase, std::ostream* out) {
  *out << writerCase.name;
}

class PngWriterRoundTrip : public ::testing::TestWithParam<WriterCase> {};

TEST_P(PngWriterRoundTrip, LibpngReadsBackTheImageTheFiltersAndThePalette) {
  const Image image = GetParam().image();
  const PackedImage input = packed(image);
  PngWriter writer(kMaxWriterWidth, kMaxWriterHeight);
  const std::vector<std::uint8_t> bytes = pngOf(writer, input);
  EXPECT_LE(bytes.size(), PngWriter::maxBytes(image.width, image.height));
  const PngImage png = readPng(bytes);  // libpng checks every CRC, zlib the Adler-32
  EXPECT_EQ(png.bitDepth, 4);
  EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(png.palette.size(), 16u);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(png.palette[i], kPalette[i]) << "colour " << i;
  ASSERT_EQ(png.image.width, image.width);
  ASSERT_EQ(png.image.height, image.height);
  EXPECT_EQ(mismatchesBetween(png.image, image), 0);
  ASSERT_EQ(png.rowFilters.size(), static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    // Compares pointers, as a row counts as repeated when it is given by the same pointer. In
    // packed() that is the case exactly when it equals the row above.
    const bool same = y > 0 && input.rows[y] == input.rows[y - 1];
    EXPECT_EQ(png.rowFilters[y], same ? 2 : 0) << "row " << y;
  }
}

TEST_P(PngWriterRoundTrip, WritesTheFourChunksEachWithZlibsCrc) {
  PngWriter writer(kMaxWriterWidth, kMaxWriterHeight);
  const std::vector<std::uint8_t> bytes = pngOf(writer, packed(GetParam().image()));
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  std::vector<std::string> types;
  std::size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const std::uint32_t length = bigEndian(&bytes[at]);
    // Must stop the test before the CRC is read, since a wrong length would lead past the end of
    // the bytes.
    ASSERT_LE(at + 12 + length, bytes.size()) << "chunk at " << at;
    types.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    // A chunk's CRC covers its type and its data but not the length field, hence 4 bytes more than
    // the length.
    const uLong crc = crc32(0, &bytes[at + 4], 4 + length);
    EXPECT_EQ(bigEndian(&bytes[at + 8 + length]), crc) << types.back();
    at += 12 + length;
  }
  // No bytes may be left over after the last complete chunk.
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
}

INSTANTIATE_TEST_SUITE_P(
    Images, PngWriterRoundTrip,
    ::testing::Values(
        WriterCase{"EmptyPage", [] { return blankImage(640, 480); }},
        WriterCase{"OneDot",
                   [] {
                     Image image = blankImage(640, 480);
                     // Column 321 is odd, so the dot lands in the low half of byte 160 of its row,
                     // with blank rows above and below.
                     image.pixels[static_cast<std::size_t>(233) * 640 + 321] = 13;
                     return image;
                   }},
        WriterCase{"OneColumnOneRow", [] { return noiseImage(1, 1, 3); }},
        WriterCase{"OddWidth", [] { return noiseImage(7, 5, 4); }},
        WriterCase{"Noise", [] { return noiseImage(640, 480, 1); }},
        // Runs of 500 bytes, longer than the longest match, in colours that change every row.
        WriterCase{"RunsLongerThanAMatch",
                   [] {
                     Image image = blankImage(kMaxWriterWidth, 40);
                     for (int y = 0; y < image.height; ++y) {
                       // The change at column 1000 falls on a byte boundary. Row 0 is 500 bytes of
                       // 0x00 and 140 of 0x11, and row 1 begins with 500 of 0x11; a deflate match
                       // covers at most 258 bytes, so each long run needs more than one.
                       for (int x = 0; x < image.width; ++x)
                         image.pixels[static_cast<std::size_t>(y) * image.width + x] =
                             (y + (x >= 1000)) % 16;
                     }
                     return image;
                   }},
        // 255 bytes and the filter byte a row: a copy 128 rows on is 32768 bytes back, the
        // longest distance; 129 rows on, one row beyond it.
        WriterCase{"RepeatsAtTheLongestDistance", [] { return periodicNoise(510, 300, 128); }},
        WriterCase{"RepeatsBeyondTheLongestDistance", [] { return periodicNoise(510, 300, 129); }},
        WriterCase{"FigureAtScale1", [] { return expectedImage(figurePage(), 1); }},
        WriterCase{"FigureAtScale2", [] { return expectedImage(figurePage(), 2); }},
        WriterCase{"FigureAtScale3", [] { return expectedImage(figurePage(), 3); }},
        WriterCase{"NoiseAtTheLargestSize",
                   [] { return noiseImage(kMaxWriterWidth, kMaxWriterHeight, 2); }}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

// Nothing of one image stays in the writer's tables to change the next.
TEST(PngWriter, AnImageComesOutTheSameAfterAnother) {
  // The same dots are written by a fresh writer and by one that has already written the figure and
  // noise; the two results must agree byte for byte.
  const PackedImage dots = packed(expectedImage(pageOf(Fixture::Dots), 2));
  PngWriter fresh(kMaxWriterWidth, kMaxWriterHeight);
  const std::vector<std::uint8_t> alone = pngOf(fresh, dots);
  PngWriter used(kMaxWriterWidth, kMaxWriterHeight);
  pngOf(used, packed(expectedImage(figurePage(), 2)));
  pngOf(used, packed(noiseImage(640, 480, 9)));
  EXPECT_EQ(pngOf(used, dots), alone);
}

TEST(PngWriter, RefusesABufferTooSmallAndWritesNothing) {
  const PackedImage image = packed(expectedImage(pageOf(Fixture::Dots), 1));
  PngWriter writer(kMaxWriterWidth, kMaxWriterHeight);
  // One byte below the bound for 320 x 240. The refusal goes by this bound and not by what the
  // image would really take, which is far less for a page of a few dots. The fill value shows up
  // any byte written.
  std::vector<std::uint8_t> out(PngWriter::maxBytes(image.width, 240) - 1, 0xa5);
  const Result<std::size_t> written = writer.write(image.width, image.rows, out);
  EXPECT_FALSE(written.ok());
  EXPECT_NE(written.message().find("bytes"), std::string::npos) << written.message();
  EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0xa5));
}

TEST(PngWriter, RefusesASizeBeyondItsStorageAndWritesNothing) {
  PngWriter writer(320, 240);
  // Long enough for the widest size in use, so that a row pointer is valid for each width tried
  // below.
  const std::vector<std::uint8_t> row(kMaxWriterWidth / 2, 0x12);
  struct Size {
    int width, height;
  };
  // One pixel too wide, one row too many, and zero in each direction. A height of 0 gives an empty
  // list of rows.
  for (const Size size : {Size{321, 1}, Size{320, 241}, Size{0, 1}, Size{1, 0}}) {
    const std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(size.height), row.data());
    // Larger than any of these sizes needs, so that the size of the image is the reason for the
    // refusal and not the buffer.
    std::vector<std::uint8_t> out(PngWriter::maxBytes(kMaxWriterWidth, 241), 0xa5);
    const Result<std::size_t> written = writer.write(size.width, rows, out);
    EXPECT_FALSE(written.ok()) << size.width << " x " << size.height;
    EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0xa5))
        << size.width << " x " << size.height;
  }
}

}  // namespace
}  // namespace whorls
