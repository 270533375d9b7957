/*
 * Checks the rules that pick how a terminal shows a picture, and the small text-reading functions
 * that feed those rules. Most of the work is one table: a row holds the five inputs of
 * choosePicture and the expected mode and image scale, and a single parameterised test runs every
 * row. The tests after the table cover a sixth argument the table leaves out, the request name
 * taken from an environment variable, and the two UTF-8 questions. The functions get their inputs
 * as plain arguments, so no test here sets an environment variable or needs a real terminal.
 */
#include "platform/terminal/pictures/PictureChoice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace whorls {
namespace {

// Rows fill this aggregate by position, so a field added or moved here shifts the values in every
// row. The fields from `request` to `utf8` are inputs; `mode` and `scale` are the expectation.
struct ChoiceCase {
  const char* name;
  PictureRequest request;
  TerminalAbilities abilities;
  TerminalSize terminal;
  CellPixels cell;
  bool utf8;
  TerminalPictureMode mode;
  int scale;  // 0: no image
  // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
  // object's raw bytes.
  friend void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }
};

class ChoosePicture : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoosePicture, TakesTheBestPictureTheTerminalAllows) {
  const ChoiceCase& c = GetParam();
  const PictureChoice choice = choosePicture(c.request, c.abilities, c.terminal, c.cell, c.utf8);
  EXPECT_EQ(choice.mode, c.mode);
  // An absent image is folded into scale 0, so a row with scale 0 also checks that a text mode
  // carries no image.
  EXPECT_EQ(choice.image ? choice.image->scale : 0, c.scale);
}

constexpr TerminalAbilities kText{};
constexpr TerminalAbilities kKitty{true, false, {}, 0, 0};
// The last two numbers are the largest sixel image the terminal accepts. With 1000 x 1000, the 400
// x 100 terminal below (3200 x 1600 pixels) must stop at scale 3.
constexpr TerminalAbilities kSixel{false, true, {}, 1000, 1000};
constexpr TerminalAbilities kBoth{true, true, {}, 1000, 1000};
constexpr TerminalSize k80x24{80, 24};
constexpr TerminalSize kHuge{330, 110};  // a half block for every pixel
constexpr CellPixels k8x16{8, 16};
constexpr CellPixels kNoCell{};

using M = TerminalPictureMode;
using R = PictureRequest;
// Sizes sit at the edges of the rules. With 8 x 16 pixel cells, 80 x 15 gives 640 x 240 pixels,
// expected to be too small for scale one, while 24 rows (384 pixels) suffice. Half blocks show two
// pixel rows per cell, so 99 rows hold 198 of the page's 200 and braille is taken. Cells of 819 x
// 2730 make 80 x 24 come to 65520 x 65520 pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChoosePicture,
    ::testing::Values(
        ChoiceCase{"KittyOverSixel", R::Automatic, kBoth, k80x24, k8x16, true, M::Kitty, 1},
        ChoiceCase{"Sixel", R::Automatic, kSixel, k80x24, k8x16, true, M::Sixel, 1},
        ChoiceCase{
            "SixelCappedByItsMaximum", R::Automatic, kSixel, {400, 100}, k8x16, true, M::Sixel, 3},
        ChoiceCase{"KittyCappedByTheEncoder",
                   R::Automatic,
                   kKitty,
                   {400, 100},
                   k8x16,
                   true,
                   M::Kitty,
                   kMaxImageScale},
        // A terminal claiming 65535 x 65535 pixels, and no sixel maximum.
        ChoiceCase{"SixelCappedWhereTheTerminalClaimsTooMuch",
                   R::Sixel,
                   kText,
                   k80x24,
                   {819, 2730},
                   true,
                   M::Sixel,
                   kMaxImageScale},
        ChoiceCase{"ImagesNeedACellSize", R::Automatic, kBoth, k80x24, kNoCell, true, M::Braille,
                   0},
        ChoiceCase{
            "ImagesNeedRoomForScaleOne", R::Automatic, kBoth, {80, 15}, k8x16, true, M::Braille, 0},
        ChoiceCase{"TextSmallGetsBraille", R::Automatic, kText, k80x24, k8x16, true, M::Braille, 0},
        ChoiceCase{"TextLargeGetsHalfBlocks", R::Automatic, kText, kHuge, k8x16, true,
                   M::HalfBlocks, 0},
        ChoiceCase{
            "OneRowShortOfHalfBlocks", R::Automatic, kText, {320, 99}, k8x16, true, M::Braille, 0},
        ChoiceCase{"NoUtf8NoBraille", R::Automatic, kText, k80x24, k8x16, false, M::HalfBlocks, 0},
        ChoiceCase{"NoUtf8StillImages", R::Automatic, kKitty, k80x24, k8x16, false, M::Kitty, 1},
        ChoiceCase{"ImagesRequested", R::Images, kSixel, k80x24, k8x16, true, M::Sixel, 1},
        ChoiceCase{"SixelRequestedOfAKittyTerminal", R::Sixel, kKitty, k80x24, k8x16, true,
                   M::Sixel, 1},
        ChoiceCase{"KittyRequestedOfASilentTerminal", R::Kitty, kText, k80x24, k8x16, true,
                   M::Kitty, 1},
        ChoiceCase{
            "KittyRequestedWithoutRoom", R::Kitty, kKitty, {30, 10}, k8x16, true, M::Braille, 0},
        ChoiceCase{"BrailleRequestedOnAHugeImageTerminal", R::Braille, kBoth, kHuge, k8x16, true,
                   M::Braille, 0},
        ChoiceCase{"HalfBlocksRequested", R::HalfBlocks, kBoth, k80x24, k8x16, true, M::HalfBlocks,
                   0},
        ChoiceCase{"BrailleRequestedWithoutUtf8", R::Braille, kText, k80x24, k8x16, false,
                   M::HalfBlocks, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The Linux console's fonts have no braille: half blocks there, unless braille is asked for.
TEST(ChoosePictureOnTheLinuxConsole, TakesHalfBlocksUnlessBrailleIsAskedFor) {
  const TerminalAbilities none{};
  // The final `false` is what changes the answer: the table expects braille for a small UTF-8 text
  // terminal when this argument is left out.
  EXPECT_EQ(choosePicture(PictureRequest::Automatic, none, {80, 25}, {}, true, false).mode,
            TerminalPictureMode::HalfBlocks);
  // An explicit request overrides the missing font, though the table shows that it does not
  // override missing UTF-8.
  EXPECT_EQ(choosePicture(PictureRequest::Braille, none, {80, 25}, {}, true, false).mode,
            TerminalPictureMode::Braille);
}

TEST(PictureRequest, IsNamedByTheVariable) {
  // Null is what getenv returns for an unset variable; unset and empty both mean automatic.
  EXPECT_EQ(*pictureRequestNamed(nullptr), PictureRequest::Automatic);
  EXPECT_EQ(*pictureRequestNamed(""), PictureRequest::Automatic);
  EXPECT_EQ(*pictureRequestNamed("images"), PictureRequest::Images);
  EXPECT_EQ(*pictureRequestNamed("sixel"), PictureRequest::Sixel);
  EXPECT_EQ(*pictureRequestNamed("kitty"), PictureRequest::Kitty);
  EXPECT_EQ(*pictureRequestNamed("braille"), PictureRequest::Braille);
  EXPECT_EQ(*pictureRequestNamed("halfblocks"), PictureRequest::HalfBlocks);
  // Names are case-sensitive. The error repeats the rejected value and lists the accepted ones.
  const auto unknown = pictureRequestNamed("Sixel");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.message().find("WHORLS_TERMINAL_PICTURE=Sixel is none of images, sixel, "
                                   "kitty, braille, halfblocks"),
            std::string::npos);
}

TEST(Locale, IsUtf8ByTheFirstVariableSet) {
  // The arguments are LC_ALL, LC_CTYPE and LANG, in order of precedence. Both spellings, "UTF-8"
  // and "utf8", count.
  EXPECT_TRUE(localeIsUtf8(nullptr, nullptr, "C.UTF-8"));
  EXPECT_TRUE(localeIsUtf8(nullptr, nullptr, "en_GB.utf8"));
  EXPECT_FALSE(localeIsUtf8(nullptr, nullptr, "C"));
  EXPECT_FALSE(localeIsUtf8(nullptr, nullptr, nullptr));
  EXPECT_FALSE(localeIsUtf8("C", nullptr, "C.UTF-8"));      // LC_ALL wins
  EXPECT_TRUE(localeIsUtf8("", "de_DE.UTF-8", "C"));        // an empty one counts as not set
  EXPECT_FALSE(localeIsUtf8(nullptr, "POSIX", "C.UTF-8"));  // LC_CTYPE before LANG
}

TEST(Locale, SomeTerminalsTakeUtf8Always) {
  // The argument is a TERM value. A longer name such as "foot-extra" is accepted, but beginning
  // with "xterm" is not enough, and null means no.
  EXPECT_TRUE(terminalAlwaysTakesUtf8("xterm-kitty"));
  EXPECT_TRUE(terminalAlwaysTakesUtf8("foot-extra"));
  EXPECT_FALSE(terminalAlwaysTakesUtf8("xterm-256color"));
  EXPECT_FALSE(terminalAlwaysTakesUtf8(nullptr));
}

}  // namespace
}  // namespace whorls
