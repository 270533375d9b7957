// The display services as the animation uses them: pages, the world window and plotting, the
// console, and the calls that are illegal.

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <functional>

#include "display/Palette.h"
#include "support/TestDisplay.h"

namespace whorls {
namespace {

using testing::TestDisplay;

// GoogleTest builds a new fixture for each test, so no page, window or colour carries over. After
// enterFigureMode, x from 0 to 600 spans columns 0 to 319, and y from 1 to 400 spans rows 199 up
// to 0.
class DisplayServicesTest : public ::testing::Test {
 protected:
  // The start-up's own sequence: page mode with drawing page 1, the window of the figure.
  void enterFigureMode() {
    // This clear comes before page mode, which selectPages enters. The window has to wait until
    // after selectPages, because setting it earlier is an illegal call.
    display().clearDrawPage();
    display().selectPages(1, 0);
    display().clearDrawPage();
    display().setForeground(7);
    display().setWorldWindow(0, 1, 600, 400);
    display().clearDrawPage();
  }
  DisplayServices& display() { return screen_.display(); }
  std::uint8_t pixel(int page, int column, int row) {
    return display().pages().pixel(page, column, row);
  }
  // Counts the pixels of nonzero colour, so a dot plotted in colour 0 would go unnoticed.
  long litPixels(int page) {
    long lit = 0;
    for (std::uint8_t value : display().pages().page(page))
      lit += value != 0;
    return lit;
  }
  TestDisplay screen_;
};

TEST_F(DisplayServicesTest, StartUpLeavesEightBlankPagesWithPageOneForDrawing) {
  enterFigureMode();
  EXPECT_TRUE(display().inPageMode());
  EXPECT_EQ(display().drawPage(), 1);
  EXPECT_EQ(display().shownPage(), 0);
  for (int page = 0; page < 8; ++page)
    EXPECT_EQ(litPixels(page), 0) << "page " << page;
}

TEST_F(DisplayServicesTest, EnteringPageModeBlanksEveryPageAndSetsForeground) {
  display().copyPage(0, 1);  // before the page mode: nothing to show yet
  display().setForeground(4);
  display().selectPages(2, 0);
  // Entering page mode discards the 4 chosen before it and puts the colour back to 15.
  EXPECT_EQ(display().foregroundColor(), 15);
  EXPECT_FALSE(display().window().isSet());
}

TEST_F(DisplayServicesTest, SelectPagesKeepsPixelsAndWindow) {
  enterFigureMode();
  display().plotPoint(300, 200, 9);
  display().setForeground(7);
  display().selectPages(3, 0);
  // World point (300, 200) gives 300 * 319 / 600, taken just under 159.5, so column 159, and (400
  // - 200) * 199 / 399 = 99.75, so row 100.
  EXPECT_EQ(pixel(1, 159, 100), 9);
  EXPECT_EQ(litPixels(0), 0);
  // A change of pages resets the colour to 15 but keeps the window, so the next dot is still
  // placed in world coordinates.
  EXPECT_EQ(display().foregroundColor(), 15);
  display().plotPoint(150, 100.5f, 12);
  EXPECT_EQ(pixel(3, 80, 149), 12);
  EXPECT_EQ(litPixels(1), 1);
  EXPECT_EQ(display().window().scaleX(), 0.53166666666666662);
}

TEST_F(DisplayServicesTest, SelectingTheSamePagesChangesNothing) {
  enterFigureMode();
  display().setForeground(4);
  // Repeating the pair already in force must not count as a page change, or the colour would go
  // from 4 back to 15.
  display().selectPages(1, 0);
  EXPECT_EQ(display().foregroundColor(), 4);
}

TEST_F(DisplayServicesTest, PageCopies) {
  enterFigureMode();
  display().plotPoint(300, 200, 9);
  display().selectPages(5, 0);
  display().plotPoint(0, 400, 12);
  display().copyPage(5, 0);
  EXPECT_EQ(display().pages().page(0), display().pages().page(5));
  EXPECT_EQ(display().drawPage(), 5);
  EXPECT_EQ(pixel(5, 0, 0), 12);

  // Copying a page onto itself must leave its pixels intact, so the dot brought over from page 5
  // is still there.
  display().copyPage(0, 0);
  EXPECT_EQ(pixel(0, 0, 0), 12);
  display().copyPage(2, 0);  // never drawn on: the screen turns black
  EXPECT_EQ(litPixels(0), 0);
  EXPECT_EQ(litPixels(1), 1);
}

TEST_F(DisplayServicesTest, ClearingTouchesOnlyTheDrawingPage) {
  enterFigureMode();
  display().plotPoint(300, 200, 9);
  display().copyPage(1, 0);
  display().selectPages(2, 0);
  display().plotPoint(300, 200, 9);
  // The same dot now lies on pages 0, 1 and 2, so a clear that reached beyond page 2 would show up
  // below.
  display().clearDrawPage();
  EXPECT_EQ(litPixels(2), 0);
  EXPECT_EQ(pixel(1, 159, 100), 9);
  EXPECT_EQ(pixel(0, 159, 100), 9);
}

TEST_F(DisplayServicesTest, TheBackendsViewOfTheShownPageFollowsItsChanges) {
  enterFigureMode();
  display().plotPoint(300, 200, 9);  // on page 1, hidden
  // Pixels lie row by row, 320 to a row, so index 100 * 320 + 159 = 32159 is column 159 of row
  // 100.
  EXPECT_EQ(display().pages().shown()[100 * 320 + 159], 0);
  display().copyPage(1, 0);
  EXPECT_EQ(display().pages().shown()[100 * 320 + 159], 9);
  // The next batch on page 1 does not reach the screen until the next copy.
  display().plotPoint(0, 400, 12);
  EXPECT_EQ(display().pages().shown()[0], 0);
  // Comparing addresses proves that shown() hands out page 0 itself and not a copy that could go
  // stale.
  EXPECT_EQ(&display().pages().shown(), &display().pages().page(0));
}

struct MappingCase {
  float x, y;
  // Checked against the display only when drawn is true; for a skipped dot the test just expects
  // no pixel at all.
  int column, row;  // where the dot would fall, on the page or not
  bool drawn;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MappingCase& c, std::ostream* os) {
  *os << "(" << c.x << ", " << c.y << ")";
}

class WorldMapping : public DisplayServicesTest,
                     public ::testing::WithParamInterface<MappingCase> {};

TEST_P(WorldMapping, DotsLandOnTheirPixelOrAreSkipped) {
  const MappingCase& c = GetParam();
  // Swapping the two corners must describe the same window: x still grows to the right and y
  // upwards, so both rounds expect the same pixel.
  for (bool reversedCorners : {false, true}) {
    TestDisplay screen;
    DisplayServices& display = screen.display();
    display.selectPages(1, 0);
    if (reversedCorners) {
      display.setWorldWindow(600, 400, 0, 1);
    } else {
      display.setWorldWindow(0, 1, 600, 400);
    }
    display.plotPoint(c.x, c.y, 12);
    long lit = 0;
    for (std::uint8_t value : display.pages().page(1))
      lit += value != 0;
    if (c.drawn) {
      EXPECT_EQ(lit, 1);
      EXPECT_EQ(display.pages().pixel(1, c.column, c.row), 12);
      // toPixel has to agree with what plotPoint drew, and it returns an empty result for a point
      // off the page.
      EXPECT_EQ(display.window().toPixel(c.x, c.y), (Pixel{c.column, c.row}));
    } else {
      EXPECT_EQ(lit, 0);
      EXPECT_FALSE(display.window().toPixel(c.x, c.y));
    }
    EXPECT_TRUE(screen.errors().empty());
  }
}

// The rounded pixel decides whether a dot is skipped, not the window's edge: -0.94 * 319 / 600 is
// about -0.4998 and rounds to column 0, while -0.95 gives about -0.505 and column -1. Neither 1e30
// nor NaN fits an int, and converting them directly would be undefined, so they must be refused
// before that.
INSTANTIATE_TEST_SUITE_P(
    FigureWindow, WorldMapping,
    ::testing::Values(
        MappingCase{0, 400, 0, 0, true}, MappingCase{600, 400, 319, 0, true},
        MappingCase{0, 1, 0, 199, true}, MappingCase{600, 1, 319, 199, true},
        MappingCase{300, 200, 159, 100, true}, MappingCase{150, 100.5f, 80, 149, true},
        MappingCase{450, 300.25f, 239, 50, true}, MappingCase{-0.94f, 200, 0, 100, true},
        MappingCase{-0.95f, 200, -1, 100, false}, MappingCase{600.94f, 200, 319, 100, true},
        MappingCase{600.95f, 200, 320, 100, false}, MappingCase{-300, 200, -159, 100, false},
        MappingCase{900, 200, 478, 100, false}, MappingCase{300, 800, 159, -199, false},
        MappingCase{300, -600, 159, 499, false}, MappingCase{1e30f, -1e30f, 0, 0, false},
        MappingCase{NAN, 200, 0, 0, false}));

TEST_F(DisplayServicesTest, WindowScalesAreTheExtendedQuotientsRounded) {
  enterFigureMode();
  // Comparing bits catches an error in the last place. This scaleX is 319 / 600 rounded down, so
  // 300 times it stays a hair under 159.5 in extended precision and gives column 159.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(display().window().scaleX()), 0x3FE10369D0369D03u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(display().window().scaleY()), 0x3FDFEB77FADDFEB7u);
  // In double arithmetic the centre would round to column 160.
  EXPECT_EQ(std::nearbyint(300.0 * display().window().scaleX()), 160.0);
}

TEST_F(DisplayServicesTest, ALaterDotReplacesAndColoursAreClamped) {
  enterFigureMode();
  display().plotPoint(300, 200, 9);
  display().plotPoint(300, 200, 12);
  EXPECT_EQ(pixel(1, 159, 100), 12);
  display().plotPoint(0, 400, 16 + 256);  // only the low byte counts: 16, drawn as 15
  EXPECT_EQ(pixel(1, 0, 0), 15);
  // The low byte of 259 is 3, which is within 0 to 15 and so is drawn unchanged.
  display().plotPoint(0, 1, 256 + 3);
  EXPECT_EQ(pixel(1, 0, 199), 3);
}

TEST_F(DisplayServicesTest, WithoutAWindowCoordinatesArePixels) {
  display().selectPages(1, 0);
  display().plotPoint(10.5f, 20.5f, 9);  // ties go to even
  EXPECT_EQ(pixel(1, 10, 20), 9);
  // 11.5 goes up to the even 12, where 10.5 went down to the even 10; 199.4 still rounds to the
  // last row.
  display().plotPoint(11.5f, 199.4f, 9);
  EXPECT_EQ(pixel(1, 12, 199), 9);
}

TEST_F(DisplayServicesTest, ForegroundChangesNoPixel) {
  enterFigureMode();
  display().setForeground(7);
  EXPECT_EQ(litPixels(1), 0);
  // The dot's colour comes from the call's own argument, so the foreground of 7 must not replace
  // the 9.
  display().plotPoint(300, 200, 9);
  EXPECT_EQ(pixel(1, 159, 100), 9);
}

TEST(Palette, StandardSixteenColours) {
  EXPECT_EQ(kPalette[0], (Rgb{0, 0, 0}));
  // Brown breaks the pattern of the dark colours: its green is 85, where a regular dark yellow
  // would have 170.
  EXPECT_EQ(kPalette[6], (Rgb{170, 85, 0}));
  EXPECT_EQ(kPalette[7], (Rgb{170, 170, 170}));
  EXPECT_EQ(kPalette[9], (Rgb{85, 85, 255}));
  EXPECT_EQ(kPalette[12], (Rgb{255, 85, 85}));
  EXPECT_EQ(kPalette[15], (Rgb{255, 255, 255}));
}

struct IllegalCall {
  // Becomes the suffix of the GoogleTest test name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  std::function<void(AnimationDisplay&)> call;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const IllegalCall& c, std::ostream* os) {
  *os << c.name;
}

class IllegalCalls : public ::testing::TestWithParam<IllegalCall> {};

TEST_P(IllegalCalls, StopTheProgramWithAMessage) {
  // Each case starts on a new display outside page mode, so a call that needs page mode has to
  // select pages itself first.
  TestDisplay screen;
  const auto status = screen.exitStatusOf([&] { GetParam().call(screen.display()); });
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_EQ(screen.errors(), "Illegal function call\n");
}

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, IllegalCalls,
    ::testing::Values(
        IllegalCall{"SelectPage8", [](AnimationDisplay& d) { d.selectPages(8, 0); }},
        IllegalCall{"SelectPageMinus1", [](AnimationDisplay& d) { d.selectPages(-1, 0); }},
        IllegalCall{"SelectShownPage8",
                    [](AnimationDisplay& d) {
                      d.selectPages(1, 0);
                      d.selectPages(1, 8);
                    }},
        IllegalCall{"CopyToPage8",
                    [](AnimationDisplay& d) {
                      d.selectPages(1, 0);
                      d.copyPage(0, 8);
                    }},
        IllegalCall{"CopyFromMinus1", [](AnimationDisplay& d) { d.copyPage(-1, 0); }},
        IllegalCall{"Foreground16", [](AnimationDisplay& d) { d.setForeground(16); }},
        IllegalCall{"ForegroundMinus1", [](AnimationDisplay& d) { d.setForeground(-1); }},
        IllegalCall{"WindowBeforePageMode",
                    [](AnimationDisplay& d) { d.setWorldWindow(0, 1, 600, 400); }},
        IllegalCall{"WindowEqualX",
                    [](AnimationDisplay& d) {
                      // Without page mode the window call would already be illegal for that
                      // reason, and the equal x values would never be put to the test.
                      d.selectPages(1, 0);
                      d.setWorldWindow(5, 1, 5, 400);
                    }},
        IllegalCall{"WindowEqualY",
                    [](AnimationDisplay& d) {
                      d.selectPages(1, 0);
                      d.setWorldWindow(0, 3, 600, 3);
                    }},
        IllegalCall{"PlotBeforePageMode", [](AnimationDisplay& d) { d.plotPoint(300, 200, 9); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IllegalCallsChangeNothing, APageOutOfRangeLeavesThePagesAlone) {
  TestDisplay screen;
  DisplayServices& display = screen.display();
  display.selectPages(1, 0);
  display.setWorldWindow(0, 1, 600, 400);
  display.plotPoint(300, 200, 9);
  // The range must be checked before any state changes: after the refused call page 1 is still the
  // drawing page and keeps its dot.
  EXPECT_TRUE(screen.exitStatusOf([&] { display.selectPages(8, 0); }).has_value());
  EXPECT_EQ(display.drawPage(), 1);
  EXPECT_EQ(display.pages().pixel(1, 159, 100), 9);
}

TEST(Console, RedirectedOutputGetsTheLineWithCarriageReturnAndLineFeed) {
  TestDisplay screen;
  screen.display().printLine("1");
  screen.display().clearDrawPage();  // a clear writes nothing to a file
  EXPECT_EQ(screen.output(), std::string("1\r\n"));
}

TEST(Console, OnATerminalTheClearBlanksTheScreenAndHomesTheCursor) {
  testing::TestDisplayOptions options;
  options.outputIsConsole = true;
  TestDisplay screen(options);
  screen.display().printLine("1");
  screen.display().clearDrawPage();
  // The attributes are reset before the erase, because many terminals fill erased cells with the
  // current background colour.
  EXPECT_EQ(screen.output(), std::string("1\r\n\x1b[0m\x1b[H\x1b[2J"));
}

TEST(Console, EndProgramLeavesABlankConsoleAndExitsWithZero) {
  testing::TestDisplayOptions options;
  options.outputIsConsole = true;
  TestDisplay screen(options);
  screen.display().selectPages(1, 0);
  EXPECT_EQ(screen.exitStatusOf([&] { screen.display().endProgram(); }), 0);
  // The whole output is a single clear sequence, so selecting pages must write nothing to the
  // console and the clear must come from endProgram.
  EXPECT_EQ(screen.output(), std::string("\x1b[0m\x1b[H\x1b[2J"));
  EXPECT_TRUE(screen.errors().empty());
}

}  // namespace
}  // namespace whorls
