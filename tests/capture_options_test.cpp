// whorls-capture's command line as a person meets it: a wrong option is told in a line and a
// hint, --help is the usage on standard output, and --aspect writes 4:3 stills of the pages.

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/TestDisplay.h"

namespace {

using whorls::testing::makeTempDir;
using whorls::testing::ProcessResult;
using whorls::testing::runProgram;

ProcessResult capture(const std::vector<std::string>& args) {
  return runProgram(WHORLS_CAPTURE_BINARY, args);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    // Without a further newline, find returns npos, the largest size_t, and min makes it the end
    // of the text. So "a\nb" and "a\nb\n" both give two lines, while a blank line in between is
    // kept as an empty string.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

struct WrongCase {
  const char* name;
  std::vector<std::string> args;
  const char* firstLine;
};

void PrintTo(const WrongCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureWrongOption : public ::testing::TestWithParam<WrongCase> {};

TEST_P(CaptureWrongOption, SaysWhatIsWrongAndWhereTheHelpIsInTwoLines) {
  const ProcessResult run = capture(GetParam().args);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, "");
  // The whole list is compared, so an extra line, such as a usage text after the hint, fails as
  // well.
  EXPECT_EQ(linesOf(run.errors),
            (std::vector<std::string>{GetParam().firstLine, "Try 'whorls-capture --help'"}));
}

INSTANTIATE_TEST_SUITE_P(
    Options, CaptureWrongOption,
    ::testing::Values(
        WrongCase{"Unknown", {"--bogus", "out"}, "whorls-capture: unknown option '--bogus'"},
        WrongCase{"WithoutItsValue", {"out", "--keys"}, "whorls-capture: --keys needs a value"},
        WrongCase{"BadValue",
                  {"--max-polls", "x", "out"},
                  "whorls-capture: --max-polls needs a whole number from 0 to 10000000, not 'x'"},
        WrongCase{"NoOutput", {"--keys", ""}, "whorls-capture: no output folder given"},
        WrongCase{"AspectWithoutOutdir",
                  {"--aspect", "--gif", "x.gif"},
                  "whorls-capture: --aspect writes into OUTDIR, and none is given"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureHelp, IsTheUsageOnStandardOutputAndSuccess) {
  for (const char* option : {"--help", "-h"}) {
    const ProcessResult run = capture({option});
    EXPECT_EQ(run.exitStatus, 0) << option;
    EXPECT_EQ(run.errors, "") << option;
    // A search that may start only at position 0 tests for a prefix: the usage must be the first
    // thing printed.
    EXPECT_EQ(run.output.rfind("usage: whorls-capture ", 0), 0u) << option;
    for (const char* documented : {"--aspect", "--braille-cells", "--terminal-cells", "OUTDIR"})
      EXPECT_NE(run.output.find(documented), std::string::npos) << option << ": " << documented;
  }
}

// A PNG's pixels as palette indices, one byte each.
struct Picture {
  unsigned width = 0, height = 0;
  // Three bytes a pixel, red, green and blue, row by row from the top: pixel (x, y) starts at 3 *
  // (y * width + x).
  std::vector<png_byte> pixels;
};

// A file that can't be read gives a width and height of 0, so the caller's size assertions stop
// the test before it indexes the pixels.
Picture readPicture(const std::string& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path;
    return picture;
  }
  // Set between the two libpng calls: the first fills in the file's own format, and the size below
  // and the second call go by this one.
  image.format = PNG_FORMAT_RGB;
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) << path;
  return picture;
}

TEST(CaptureAspect, WritesEachPageAt1600x1200EveryFiveBySixBlockOnePagePixel) {
  const std::string out = makeTempDir() + "/out";
  const ProcessResult run = capture({"--keys", "@playback:esc", "--aspect", out});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  for (int page = 0; page < 8; ++page) {
    const std::string name = "page" + std::to_string(page);
    const Picture small = readPicture(out + "/" + name + ".png");
    const Picture still = readPicture(out + "/" + name + "-1600x1200.png");
    // Fatal, because the loops below index both pictures by these fixed sizes.
    ASSERT_EQ(small.width, 320u);
    ASSERT_EQ(small.height, 200u);
    ASSERT_EQ(still.width, 1600u);
    ASSERT_EQ(still.height, 1200u);
    long mismatches = 0, colouredBlocks = 0;
    for (unsigned y = 0; y < 1200; ++y) {
      for (unsigned x = 0; x < 1600; ++x) {
        // Each page pixel becomes a block 1600 / 320 = 5 wide and 1200 / 200 = 6 high. The still's
        // last pixel, (1599, 1199), must match page pixel (319, 199).
        const png_byte* want = &small.pixels[3 * ((y / 6) * 320 + x / 5)];
        const png_byte* got = &still.pixels[3 * (y * 1600 + x)];
        if (!std::equal(want, want + 3, got)) ++mismatches;
        // Counted at the top left corner of a block, so a page pixel that isn't black counts once
        // and not 30 times.
        if (x % 5 == 0 && y % 6 == 0 && (want[0] | want[1] | want[2])) ++colouredBlocks;
      }
    }
    EXPECT_EQ(mismatches, 0) << name;
    // The figure is on the six pages of the playback.
    if (page >= 1 && page <= 6) {
      // Two black pictures would match pixel for pixel, so the playback pages must also show
      // something.
      EXPECT_GT(colouredBlocks, 1000) << name;
    }
  }
}

}  // namespace
