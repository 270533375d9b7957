// The screensaver's command line as its daemon writes it, and its turns: the frame length that
// replaces the playback's own, and the end of a turn when its time is up.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "saver/SaverOptions.h"
#include "saver/SaverTurn.h"

namespace whorls::saver {
namespace {

using namespace std::chrono_literals;

// One accepted command line and what it must parse to. The expected times are in milliseconds
// while the options have units of their own: seconds for the drawing, milliseconds for the speed,
// minutes for the cycle. So "2.5", "50" and "0.5" become 2500, 50 and 30000.
struct OptionsCase {
  const char* name;
  std::vector<std::string_view> args;
  // Passed to parseOptions as the value of XSCREENSAVER_WINDOW; null stands for no value at all.
  const char* windowVariable;
  Target target;
  // Expected to be 0 unless the target is a given window, as no id is involved otherwise.
  unsigned long window;
  long drawingMs, frameMs, cycleMs;
};

class SaverCommandLine : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(SaverCommandLine, ChoosesTheWindowAndTheTimes) {
  const OptionsCase& c = GetParam();
  const auto options = parseOptions(c.args, c.windowVariable);
  // A refused command line stops the test here and prints its reason, before the lines below read
  // a result that holds no options.
  ASSERT_TRUE(options) << options.message();
  EXPECT_EQ(options->target, c.target);
  EXPECT_EQ(options->window, c.window);
  EXPECT_EQ(options->drawing.count(), c.drawingMs);
  EXPECT_EQ(options->frame.count(), c.frameMs);
  EXPECT_EQ(options->cycle.count(), c.cycleMs);
}

// With no options the expected times are 20 s of drawing, a cycle of 5 min and a frame of 0, which
// SaverTurn takes as "keep the playback's own length". For the window, -window-id beats the
// variable and the variable beats --root: "0x42" on the command line wins over "0x600008" from the
// daemon. The name of each case becomes part of the test's name, so it must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Daemon, SaverCommandLine,
    ::testing::Values(
        OptionsCase{"NoneIsItsOwnWindow", {}, nullptr, Target::OwnWindow, 0, 20000, 0, 300000},
        OptionsCase{"WindowIdInHex",
                    {"-window-id", "0x1e00003"},
                    nullptr,
                    Target::GivenWindow,
                    0x1e00003,
                    20000,
                    0,
                    300000},
        OptionsCase{"WindowIdInDecimalWithTwoDashes",
                    {"--window-id", "31457283"},
                    nullptr,
                    Target::GivenWindow,
                    31457283,
                    20000,
                    0,
                    300000},
        OptionsCase{
            "DaemonsWindow", {}, "0x600008", Target::GivenWindow, 0x600008, 20000, 0, 300000},
        // The daemon writes --root and names its own window: that is the root for a saver.
        OptionsCase{"RootWithTheDaemonsWindow",
                    {"--root"},
                    "6291464",
                    Target::GivenWindow,
                    6291464,
                    20000,
                    0,
                    300000},
        OptionsCase{"CommandLineWindowFirst",
                    {"-window-id", "0x42"},
                    "0x600008",
                    Target::GivenWindow,
                    0x42,
                    20000,
                    0,
                    300000},
        OptionsCase{"RootAlone", {"-root"}, "", Target::RootWindow, 0, 20000, 0, 300000},
        OptionsCase{"Times",
                    {"--drawing", "2.5", "-speed", "50", "--cycle", "0.5"},
                    nullptr,
                    Target::OwnWindow,
                    0,
                    2500,
                    50,
                    30000},
        OptionsCase{"Bounds",
                    {"-drawing", "600", "-speed", "10000", "-cycle", "1440"},
                    nullptr,
                    Target::OwnWindow,
                    0,
                    600000,
                    10000,
                    86400000}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line that must be refused, with the whole text of the reason expected.
struct WrongCase {
  const char* name;
  std::vector<std::string_view> args;
  const char* windowVariable;
  const char* message;
};

class SaverWrongCommandLine : public ::testing::TestWithParam<WrongCase> {};

TEST_P(SaverWrongCommandLine, IsRefusedWithItsReason) {
  const auto options = parseOptions(GetParam().args, GetParam().windowVariable);
  ASSERT_FALSE(options);
  // Compared word for word, so a reworded message needs its case changed too. The option is quoted
  // as it was typed, with one dash in "-speed" and two in "--drawing".
  EXPECT_EQ(options.message(), GetParam().message);
}

// The numbers lie just outside the limits: 4 where 5 is the shortest frame, 601 where 600 is the
// longest drawing time. The Bounds case above shows the upper limits themselves being accepted.
// "1e2" would be 100 and in range, so it is refused for its form alone, and "0x" because no digit
// follows the prefix.
INSTANTIATE_TEST_SUITE_P(
    Daemon, SaverWrongCommandLine,
    ::testing::Values(
        WrongCase{"Unknown", {"-fps"}, nullptr, "unknown option '-fps'"},
        WrongCase{"NoValue", {"-speed"}, nullptr, "-speed needs a value"},
        WrongCase{"WindowIdWord",
                  {"-window-id", "root"},
                  nullptr,
                  "-window-id: 'root' is no window id (decimal, or hexadecimal after 0x)"},
        WrongCase{"WindowIdZero",
                  {"-window-id", "0"},
                  nullptr,
                  "-window-id: '0' is no window id (decimal, or hexadecimal after 0x)"},
        WrongCase{"DaemonsWindowWrong",
                  {},
                  "0x",
                  "XSCREENSAVER_WINDOW: '0x' is no window id "
                  "(decimal, or hexadecimal after 0x)"},
        WrongCase{"FrameTooShort",
                  {"-speed", "4"},
                  nullptr,
                  "-speed: a frame is 5 to 10000 milliseconds long, not '4'"},
        WrongCase{"DrawingTooLong",
                  {"--drawing", "601"},
                  nullptr,
                  "--drawing: a drawing time is a number of seconds from 1 to 600, not '601'"},
        WrongCase{"FrameWithExponent",
                  {"-speed", "1e2"},
                  nullptr,
                  "-speed: a frame is 5 to 10000 milliseconds long, not '1e2'"},
        WrongCase{"CycleNone",
                  {"-cycle", "0"},
                  nullptr,
                  "-cycle: a cycle is a number of minutes from 0.05 to 1440, not '0'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A screen that records the waits it is asked for and ends when told to.
class RecordingScreen final : public Platform {
 public:
  void enterPageMode(const PageMemory&) override {}
  void leavePageMode() override {}
  UserRequest poll() override { return request; }
  // Notes the deadline and returns at once instead of sleeping, so a test can ask for a wait of an
  // hour and still finish immediately.
  UserRequest hold(Clock::time_point deadline) override {
    holds.push_back(deadline);
    return request;
  }
  UserRequest awaitInput(sys::Stream) override { return request; }
  UserRequest pause(Clock::time_point until) override {
    pauses.push_back(until);
    return request;
  }

  // The answer to every request below; None lets a test see what the turn adds by itself, End
  // plays a screen that was told to stop.
  UserRequest request = UserRequest::None;
  // Deadlines as they reach the screen, after the turn has changed them, in the order of the
  // calls.
  std::vector<Clock::time_point> holds, pauses;
};

// The frame length of 40 ms must replace the 115 ms the playback asks for. The turn's end is an
// hour off, so it cannot shorten the wait.
TEST(SaverTurn, HoldsEachFrameForTheGivenLength) {
  RecordingScreen screen;
  SaverTurn turn(screen, 40ms, Clock::now() + 1h);
  // The turn reads the clock itself somewhere between these two readings, so its deadline can only
  // be pinned between before + 40 ms and after + 40 ms.
  const auto before = Clock::now();
  EXPECT_EQ(turn.hold(before + 115ms), UserRequest::None);
  const auto after = Clock::now();
  ASSERT_EQ(screen.holds.size(), 1u);
  EXPECT_GE(screen.holds[0], before + 40ms);
  EXPECT_LE(screen.holds[0], after + 40ms);
  EXPECT_FALSE(turn.timeUp());
}

// A length of 0 hands the playback's deadline through untouched. No clock reading enters into it,
// so the test can ask for exact equality.
TEST(SaverTurn, KeepsThePlaybacksOwnFrameWithoutALength) {
  RecordingScreen screen;
  SaverTurn turn(screen, 0ms, Clock::now() + 1h);
  const auto deadline = Clock::now() + 115ms;
  EXPECT_EQ(turn.hold(deadline), UserRequest::None);
  EXPECT_EQ(screen.holds, std::vector<Clock::time_point>{deadline});
}

// A wait that would pass the end is cut to the end and answered with End, although the screen
// itself answers None. The real clock is still an hour short of the end by then, so timeUp() must
// follow from the cut wait having run out, not from the time of day.
TEST(SaverTurn, EndsAtItsTimeAndCutsTheLastWaitShort) {
  RecordingScreen screen;
  const auto end = Clock::now() + 1h;
  SaverTurn turn(screen, 0ms, end);
  EXPECT_EQ(turn.pause(end - 1s), UserRequest::None);
  EXPECT_FALSE(turn.timeUp());
  EXPECT_EQ(turn.pause(end + 1s), UserRequest::End);
  EXPECT_EQ(screen.pauses, (std::vector<Clock::time_point>{end - 1s, end}));
  EXPECT_TRUE(turn.timeUp());

  // A second turn, because the first has already run out and could no longer show that hold cuts
  // its wait as pause does.
  RecordingScreen holding;
  SaverTurn held(holding, 0ms, end);
  EXPECT_EQ(held.hold(end + 1min), UserRequest::End);
  EXPECT_EQ(holding.holds, std::vector<Clock::time_point>{end});
  EXPECT_TRUE(held.timeUp());
}

// The end lies 1 ms back from the start, so poll must report it without any wait having been made.
TEST(SaverTurn, AskedForTheEndOnceItsTimeIsPast) {
  RecordingScreen screen;
  SaverTurn turn(screen, 0ms, Clock::now() - 1ms);
  EXPECT_EQ(turn.poll(), UserRequest::End);
  EXPECT_TRUE(turn.timeUp());
}

// End can come from the screen or from the clock, and timeUp() is what tells the caller which.
// Here the screen says End each time, so it must stay false, even after a pause whose deadline
// lies beyond the turn's end.
TEST(SaverTurn, PassesTheScreensEndOnAsNoTimeUp) {
  RecordingScreen screen;
  screen.request = UserRequest::End;
  const auto end = Clock::now() + 1h;
  SaverTurn turn(screen, 40ms, end);
  EXPECT_EQ(turn.poll(), UserRequest::End);
  EXPECT_EQ(turn.hold(Clock::now()), UserRequest::End);
  // A signal that arrives during the last wait is the screen's end, not the turn's.
  EXPECT_EQ(turn.pause(end + 1s), UserRequest::End);
  EXPECT_FALSE(turn.timeUp());
}

}  // namespace
}  // namespace whorls::saver
