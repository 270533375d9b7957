// The GIFs of whorls-capture, decoded with giflib and compared with the pages it writes as PNG.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <png.h>
#include <sys/stat.h>
#include <ostream>

#include <dirent.h>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture/GifWriter.h"
#include "display/Palette.h"
#include "support/TestDisplay.h"

namespace {

using namespace whorls;
using whorls::testing::makeTempDir;
using whorls::testing::ProcessResult;
using whorls::testing::runProgram;

// With no key pressed the drawing takes polls 1 to 3,061; the playback then polls twice a
// frame, first in holdFrame (3,062, 3,064, ...), then after the wait (3,063, 3,065, ...).
constexpr long kFirstHoldPoll = 3062;

// Gives the script entry that presses `key` while frame `frame`, counted from 0, is held. Frame 5
// with "esc" gives 3062 + 2 * 5, so "@3072:esc". The step of 2 keeps to the polls of holdFrame; an
// odd offset would land on the poll after the wait, where an arrow is dropped.
std::string holdPoll(int frame, const char* key) {
  std::string text = "@";
  text += std::to_string(kFirstHoldPoll + 2 * frame);
  return text.append(":").append(key);
}

// What decodeGif hands back. If the file can't be opened or decoded, a test failure is recorded
// and the members keep their defaults. With a callback `frames` stays empty, so `frameCount` is
// then the count to use.
struct Gif {
  int width = 0, height = 0;
  std::vector<Rgb> colours;
  bool loopsForever = false;
  // One entry an image, -1 where it has no graphics control extension, so that a missing delay
  // can't pass for a delay of 0.
  std::vector<int> delays;                        // centiseconds
  std::vector<std::vector<std::uint8_t>> frames;  // whole pictures, after each frame is drawn
  std::size_t frameCount = 0;
};

// Decodes the whole file; `onFrame`, if given, sees each whole picture as it is drawn (with
// whether it is the last), and the pictures are not kept: a large GIF has hundreds of them.
Gif decodeGif(const std::string& path,
              const std::function<void(std::size_t, bool, const std::vector<std::uint8_t>&)>&
                  onFrame = nullptr) {
  Gif result;
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (!gif) {
    ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(code);
    return result;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    // The error is read from the handle before DGifCloseFile frees it. A failed open leaves no
    // handle, which is why that branch reads `code` instead.
    ADD_FAILURE() << "cannot decode " << path << ": " << GifErrorString(gif->Error);
    DGifCloseFile(gif, &code);
    return result;
  }
  result.width = gif->SWidth;
  result.frameCount = static_cast<std::size_t>(gif->ImageCount);
  result.height = gif->SHeight;
  if (gif->SColorMap) {
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      result.colours.push_back({c.Red, c.Green, c.Blue});
    }
  }
  // One canvas is carried through all the frames. A frame may cover just a rectangle, and outside
  // it the pixels of earlier frames must stay.
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(gif->SWidth * gif->SHeight),
                                   static_cast<std::uint8_t>(gif->SBackGroundColor));
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    // giflib keeps an application extension as consecutive blocks, the 11-byte identifier and then
    // its data, so blocks are looked at in pairs. The bound keeps `e + 1` inside the array, also
    // for an image with no block or one.
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      const ExtensionBlock& data = image.ExtensionBlocks[e + 1];
      // The data is the id 1 and then the loop count, low byte first, where 0 means without end. A
      // GIF that loops three times has 1, 3, 0 and doesn't match.
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount == 3 &&
          data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0) {
        result.loopsForever = true;
      }
    }
    GraphicsControlBlock control{};
    result.delays.push_back(DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK ? control.DelayTime
                                                                                : -1);
    // Painting each frame over the last is right only if frames are left in place. An image
    // without a control block fails here too, as its disposal mode is unspecified.
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
    const GifImageDesc& d = image.ImageDesc;
    for (int row = 0; row < d.Height; ++row) {
      for (int column = 0; column < d.Width; ++column) {
        // The raster is indexed by the image's own width and the canvas by the screen's. On a
        // 320-wide screen, the first byte of an image at Left 10, Top 2 goes to 2 * 320 + 10 =
        // 650.
        canvas[static_cast<std::size_t>((d.Top + row) * gif->SWidth + d.Left + column)] =
            image.RasterBits[row * d.Width + column];
      }
    }
    if (onFrame) {
      // The callback sees the canvas itself, which the next frame paints over, so it must copy
      // what it wants to keep.
      onFrame(static_cast<std::size_t>(i), i + 1 == gif->ImageCount, canvas);
    } else {
      result.frames.push_back(canvas);
    }
  }
  DGifCloseFile(gif, &code);
  return result;
}

// A page PNG as RGB, 320 x 200.
std::vector<Rgb> readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<Rgb> pixels;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path;
    return pixels;
  }
  // The format is set after the header is read, which fills in the file's own, and before
  // PNG_IMAGE_SIZE, which depends on it. 320 x 200 in RGB is 192,000 bytes, so 64,000 pixels.
  image.format = PNG_FORMAT_RGB;
  pixels.resize(PNG_IMAGE_SIZE(image) / 3);
  // libpng writes straight into the Rgb array, which relies on Rgb being just three bytes in the
  // order red, green, blue.
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  return pixels;
}

// Every GIF pixel has the colour of the page pixel that a 4:3 picture shows there: columns
// repeated `scale` times, rows 6/5 as tall, nearest-neighbour.
void expectFrameShowsPage(const Gif& gif, std::size_t frame, const std::vector<Rgb>& page,
                          int scale) {
  // These two guard the indexing below. A page that readPng could not read is empty and stops
  // here; a fatal failure leaves this function but not the calling test.
  ASSERT_LT(frame, gif.frames.size());
  ASSERT_EQ(page.size(), 320u * 200u);
  int mismatches = 0;
  for (int row = 0; row < gif.height; ++row) {
    for (int column = 0; column < gif.width; ++column) {
      const std::uint8_t index =
          gif.frames[frame][static_cast<std::size_t>(row * gif.width + column)];
      // The row is multiplied before the division. At height 240, rows 0 and 1 both give page row
      // 0, row 2 gives 400 / 240 = 1 and row 6 gives 5, so the first of five page rows is shown
      // twice.
      const Rgb want =
          page[static_cast<std::size_t>((row * 200 / gif.height) * 320 + column / scale)];
      // The index is checked first, so one beyond the colour table counts as a mismatch and isn't
      // looked up.
      if (index >= gif.colours.size() || !(gif.colours[index] == want)) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << "frame " << frame;
}

// A folder that can't be opened counts as not empty, so a test that expects an empty folder fails
// if the folder has gone.
bool isEmptyFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  int entries = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++entries;
  }
  ::closedir(dir);
  return entries == 0;
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

ProcessResult capture(const std::vector<std::string>& args) {
  return runProgram(WHORLS_CAPTURE_BINARY, args);
}

struct SpeedCase {
  const char* name;
  std::string keys;
  long lastHold;  // the steps of every hold after the keys
  std::array<int, 6> delays;
  bool slowed;
};

// googletest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const SpeedCase& c, std::ostream* os) {
  *os << c.name;
}

class PlaybackGifSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(PlaybackGifSpeed, SixLoopingFramesLastingOneHoldEach) {
  const SpeedCase& c = GetParam();
  const std::string dir = makeTempDir();
  const std::string gifPath = dir + "/playback.gif";
  // Esc comes in the hold of the sixth frame, at poll 3072, after the case's own keys, which are
  // pressed in frames 1 to 3.
  const ProcessResult run =
      capture({"--keys", c.keys + " " + holdPoll(5, "esc"), "--gif", gifPath, dir + "/out"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;

  // The trace agrees with the hold the GIF was made for.
  const std::string trace = whorls::testing::readFile(dir + "/out/trace.txt");
  // The last hold in the trace is the one that counts, since the arrows change it on the way. The
  // 5 skips "hold ", and stol stops at the first character after the number.
  const std::size_t lastHold = trace.rfind("hold ");
  ASSERT_NE(lastHold, std::string::npos);
  EXPECT_EQ(std::stol(trace.substr(lastHold + 5)), c.lastHold);

  const Gif gif = decodeGif(gifPath);
  EXPECT_EQ(gif.width, 320);
  EXPECT_EQ(gif.height, 240);
  EXPECT_TRUE(gif.loopsForever);
  ASSERT_EQ(gif.frames.size(), 6u);
  EXPECT_EQ(gif.delays, std::vector<int>(c.delays.begin(), c.delays.end()));
  // Compared both ways: the warning must be there for a slowed case and absent for the others.
  EXPECT_EQ(run.errors.find("faster than GIF viewers show") != std::string::npos, c.slowed)
      << run.errors;
}

// A right arrow halves the hold and a left one doubles it. One right makes 11.5 steps, rounded to
// 12, which is 60 ms or 6 cs; two lefts make 92 steps, 460 ms or 46 cs. All six delays follow the
// final speed, though the keys come during the cycle.
INSTANTIATE_TEST_SUITE_P(
    Keys, PlaybackGifSpeed,
    ::testing::Values(
        // 23 steps of 5 ms: 11.5 cs a frame, rounded on the running total so six frames make 69.
        SpeedCase{"StartSpeed", "", 23, {12, 11, 12, 11, 12, 11}, false},
        SpeedCase{"OneRight", holdPoll(1, "right"), 12, {6, 6, 6, 6, 6, 6}, false},
        SpeedCase{"TwoLeft",
                  holdPoll(1, "left") + " " + holdPoll(2, "left"),
                  92,
                  {46, 46, 46, 46, 46, 46},
                  false},
        // An arrow taken by the poll after the wait is dropped.
        SpeedCase{"RightAfterWait", "@3063:right", 23, {12, 11, 12, 11, 12, 11}, false},
        // 2.875 gives 3 steps, 15 ms: faster than viewers show, so 2 cs each.
        SpeedCase{"ThreeRight",
                  holdPoll(1, "right") + " " + holdPoll(2, "right") + " " + holdPoll(3, "right"),
                  3,
                  {2, 2, 2, 2, 2, 2},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

class PlaybackGifPixels : public ::testing::TestWithParam<int> {};

TEST_P(PlaybackGifPixels, FrameKShowsPageKPlusOneInPaletteColours) {
  const int scale = GetParam();
  const std::string dir = makeTempDir();
  const std::string gifPath = dir + "/playback.gif";
  // No key ends this run; the poll limit does. Poll 3100 is 38 polls after the first hold, well
  // past the 12 polls of one cycle.
  const ProcessResult run = capture({"--keys", "", "--max-polls", "3100", "--gif-scale",
                                     std::to_string(scale), "--gif", gifPath, dir});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;

  const Gif gif = decodeGif(gifPath);
  EXPECT_EQ(gif.width, 320 * scale);
  EXPECT_EQ(gif.height, 240 * scale);
  ASSERT_EQ(gif.colours.size(), 16u);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(gif.colours[static_cast<std::size_t>(i)], kPalette[static_cast<std::size_t>(i)]);
  ASSERT_EQ(gif.frames.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    expectFrameShowsPage(gif, static_cast<std::size_t>(k),
                         readPng(dir + "/page" + std::to_string(k + 1) + ".png"), scale);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, PlaybackGifPixels, ::testing::Values(1, 2));

class GrowthGif : public ::testing::TestWithParam<int> {};

TEST_P(GrowthGif, GrowsUnderTwoMegabytesAndEndsOnTheLastAdvance) {
  const int scale = GetParam();
  const std::string dir = makeTempDir();
  const std::string gifPath = dir + "/growth.gif";
  const ProcessResult run = capture({"--keys", holdPoll(0, "esc"), "--gif-scale",
                                     std::to_string(scale), "--growth-gif", gifPath, dir});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;

  struct stat status {};
  ASSERT_EQ(::stat(gifPath.c_str(), &status), 0);
  EXPECT_LT(status.st_size, 2'000'000);

  // Frames six apart show the same page of the cycle, which only ever gains dots; the last
  // frame, the drawing's last advance, comes after the last whole step and is checked apart.
  std::vector<std::vector<std::uint8_t>> recent(7);
  std::vector<std::uint8_t> last;
  long gained = 0, lost = 0;
  bool firstFrameLit = false;
  auto compare = [&](std::size_t j, bool isLast, const std::vector<std::uint8_t>& frame) {
    // The loop opens on a dot, not on seconds of black.
    if (j == 0) firstFrameLit = std::any_of(frame.begin(), frame.end(), [](auto p) { return p; });
    // The last frame is kept for the comparison with page 6 and left out of the counts, as it
    // doesn't lie six frames after one of the same page.
    if (isLast) {
      last = frame;
      return;
    }
    // Seven slots serve as a ring. For j = 8 this is slot 2, which holds frame 2. While j is below
    // 6 the slot is still empty, so the loop does nothing.
    const std::vector<std::uint8_t>& before = recent[(j + 1) % 7];  // frame j - 6
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i] != 0 && frame[i] == 0) ++lost;
      if (before[i] == 0 && frame[i] != 0) ++gained;
    }
    recent[j % 7] = frame;
  };
  const Gif gif = decodeGif(gifPath, compare);
  EXPECT_EQ(gif.width, 320 * scale);
  EXPECT_EQ(gif.height, 240 * scale);
  EXPECT_TRUE(gif.loopsForever);
  // With 12 frames, frames 6 to 10 are compared with the ones six before them, so `lost` being 0
  // rests on real comparisons.
  ASSERT_GE(gif.frameCount, 12u);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(gained, 0);
  EXPECT_TRUE(firstFrameLit);
  // The callback left `frames` empty, so the size and colours are copied and the last picture is
  // put in as frame 0 for expectFrameShowsPage.
  Gif lastOnly = gif;
  lastOnly.frames = {last};
  expectFrameShowsPage(lastOnly, 0, readPng(dir + "/page6.png"), scale);
}

// At 3 times the size, a frame after every 7th advance no longer fits in 2 MB.
INSTANTIATE_TEST_SUITE_P(Scales, GrowthGif, ::testing::Values(1, 3));

TEST(GifOutput, OutputFolderIsOptionalWithAGif) {
  const std::string dir = makeTempDir();
  const ProcessResult run = capture({"--keys", holdPoll(0, "esc"), "--gif", dir + "/p.gif"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(decodeGif(dir + "/p.gif").frames.size(), 6u);
  EXPECT_FALSE(exists(dir + "/trace.txt"));
}

struct BadCase {
  const char* name;
  std::vector<std::string> args;  // "DIR" stands for a fresh temporary folder
  int exitStatus;
  const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class GifErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(GifErrors, ClearMessageNonZeroExitNothingWritten) {
  const BadCase& c = GetParam();
  const std::string dir = makeTempDir();
  const std::string out = dir + "/out";
  // The output folder is made beforehand and left empty, so a single file left in it shows.
  ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
  whorls::testing::writeFile(dir + "/plain", "not a folder");
  std::vector<std::string> args;
  for (std::string arg : c.args) {
    // Only a leading "DIR" is replaced: "DIR/good.gif" becomes the folder's path followed by
    // "/good.gif".
    if (arg.rfind("DIR", 0) == 0) arg = dir + arg.substr(3);
    args.push_back(arg);
  }
  const ProcessResult run = capture(args);
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  EXPECT_TRUE(isEmptyFolder(out)) << "something was written into " << out;
  EXPECT_FALSE(exists(dir + "/good.gif"));
}

// A wrong command line exits with 2, and an output place that can't be used with 1. Cases that
// name good.gif beside something wrong check that the good output isn't written either.
INSTANTIATE_TEST_SUITE_P(
    Options, GifErrors,
    ::testing::Values(
        BadCase{"GifWithoutValue", {"DIR/out", "--gif"}, 2, "--gif needs a value"},
        BadCase{"ScaleZero",
                {"--gif-scale", "0", "--gif", "DIR/good.gif", "DIR/out"},
                2,
                "--gif-scale needs a whole number from 1 to 8"},
        BadCase{"ScaleNotANumber",
                {"--gif-scale", "2x", "--gif", "DIR/good.gif"},
                2,
                "--gif-scale needs a whole number"},
        BadCase{"ScaleTooLarge",
                {"--gif-scale", "9", "--growth-gif", "DIR/good.gif"},
                2,
                "--gif-scale needs a whole number"},
        BadCase{"SameFileTwice",
                {"--gif", "DIR/good.gif", "--growth-gif", "DIR/good.gif", "DIR/out"},
                2,
                "name the same file"},
        BadCase{"MissingFolder", {"--gif", "DIR/none/x.gif", "DIR/out"}, 1, "cannot write"},
        BadCase{
            "ParentIsAFile", {"--growth-gif", "DIR/plain/x.gif", "DIR/out"}, 1, "is not a folder"},
        BadCase{"GifIsAFolder",
                {"--keys", "", "--gif", "DIR/out", "--growth-gif", "DIR/good.gif"},
                1,
                "is a folder"},
        BadCase{"NoOutputAtAll", {"--keys", ""}, 2, "no output folder given"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaybackDelays, KeepTheCycleExactAndHonourTheViewersMinimum) {
  struct Case {
    long steps;
    std::array<int, 6> delays;
    bool slowed;
  };
  // Rounding the running total of 11.5 cs gives 12, 23, 35, 46, 58 and 69, whose differences are
  // 12, 11, 12, 11, 12, 11. The slowest hold is 11,776 steps of 5 ms, 58,880 ms or 5,888 cs.
  const Case cases[] = {
      {23, {12, 11, 12, 11, 12, 11}, false},  // 6 x 115 ms = 69 cs
      {4, {2, 2, 2, 2, 2, 2}, false},         // 20 ms: the fastest a viewer shows
      {3, {2, 2, 2, 2, 2, 2}, true},          // 15 ms would need 1.5 cs
      {1, {2, 2, 2, 2, 2, 2}, true},
      {23 * 512, {5888, 5888, 5888, 5888, 5888, 5888}, false},  // the slowest hold
  };
  for (const Case& c : cases) {
    const capture::PlaybackDelays d = capture::playbackDelays(c.steps, 5);
    EXPECT_EQ(d.centiseconds, c.delays) << c.steps << " steps";
    EXPECT_EQ(d.slowed, c.slowed) << c.steps << " steps";
  }
}

}  // namespace
