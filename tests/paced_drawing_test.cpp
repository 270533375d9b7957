// The words every screen shows beside the picture, and the drawing slowed down to be watched.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "animation/Animation.h"
#include "display/PacedDrawing.h"
#include "display/ScreenStatus.h"
#include "support/TestDisplay.h"

namespace whorls {
namespace {

using namespace std::chrono_literals;
using testing::makeTempDir;
using testing::readFile;

// One state of the screen with the exact speed and title texts expected for it; the title is
// compared whole, dashes and arrows included.
struct WordsCase {
  const char* name;
  ScreenStatus status;
  std::string speed, title;
};

class StatusWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(StatusWords, SayTheSpeedAndTheKeys) {
  const WordsCase& c = GetParam();
  EXPECT_EQ(speedWords(c.status).view(), c.speed);
  EXPECT_EQ(titleWords(c.status).view(), c.title);
}

// The frame times are whole numbers of 5 ms steps: the starting 115 ms is 23 of them and the
// fastest frame is a single one. The slowest is the starting time doubled nine times, 115 · 512 =
// 58880.
INSTANTIATE_TEST_SUITE_P(
    Screens, StatusWords,
    ::testing::Values(WordsCase{"Drawing", ScreenStatus::drawing(), "drawing",
                                "whorls — drawing — Enter starts the playback"},
                      WordsCase{"StartingSpeed", ScreenStatus::playback(115ms), "frame 115 ms",
                                "whorls — frame 115 ms — ← → speed, Enter ends"},
                      WordsCase{"Fastest", ScreenStatus::playback(5ms), "frame 5 ms",
                                "whorls — frame 5 ms — ← → speed, Enter ends"},
                      WordsCase{"Slowest", ScreenStatus::playback(58880ms), "frame 58880 ms",
                                "whorls — frame 58880 ms — ← → speed, Enter ends"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each playback poll looks only for certain keys, so a lone Enter or Esc can be taken by the wrong
// poll and dropped. The words must therefore ask for two presses, whereas while drawing one Enter
// is enough.
TEST(StatusWords, TellHowToMakeALonePressCount) {
  const std::string playback(keyWords(ScreenStatus::playback(115ms)).view());
  EXPECT_NE(playback.find("press twice"), std::string::npos) << playback;
  EXPECT_NE(playback.find("Esc twice"), std::string::npos) << playback;
  EXPECT_EQ(keyWords(ScreenStatus::drawing()).view(), "Enter starts the playback");
}

struct LengthCase {
  const char* text;
  // Zero can stand for a refusal because the shortest accepted length is 1000 ms.
  long milliseconds;  // 0: refused
};

class DrawingLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(DrawingLength, IsSecondsFromOneToSixHundred) {
  const auto length = PacedDrawing::parseLength(GetParam().text);
  if (GetParam().milliseconds == 0) {
    ASSERT_FALSE(length);
    // The message has to name the range for malformed text such as "6s" as well as for numbers
    // outside it.
    EXPECT_NE(length.message().find("from 1 to 600"), std::string::npos) << length.message();
  } else {
    ASSERT_TRUE(length) << length.message();
    EXPECT_EQ(length->count(), GetParam().milliseconds);
  }
}

// Both ends of the range are accepted. "1.0006" is 1000.6 ms and must round up to 1001, where
// cutting off the fraction would give 1000. "1e2" would be 100 seconds, well inside the range, so
// its refusal shows that exponents are not read.
INSTANTIATE_TEST_SUITE_P(Texts, DrawingLength,
                         ::testing::Values(LengthCase{"6", 6000}, LengthCase{"1", 1000},
                                           LengthCase{"600", 600000}, LengthCase{"2.5", 2500},
                                           LengthCase{"0.5", 0}, LengthCase{"601", 0},
                                           LengthCase{"", 0}, LengthCase{"6s", 0},
                                           LengthCase{"-6", 0}, LengthCase{"nan", 0},
                                           LengthCase{" 6", 0}, LengthCase{"1.0006", 1001},
                                           LengthCase{"6.", 6000}, LengthCase{".5", 0},
                                           LengthCase{"1e2", 0}, LengthCase{"1.2.3", 0}));

// A screen that notes each pause and hold and waits for none of them.
class NotingScreen final : public Platform {
 public:
  // The moments the pauses were to last until, kept so that the tests can measure the spacing
  // without any real waiting.
  std::vector<Clock::time_point> pauses;
  long polls = 0, holds = 0;
  // What every pause returns; setting it to End plays a user who closes the program in the middle
  // of a pause.
  UserRequest pauseAnswer = UserRequest::None;

  void enterPageMode(const PageMemory&) override {}
  void leavePageMode() override {}
  UserRequest poll() override {
    ++polls;
    return UserRequest::None;
  }
  UserRequest hold(Clock::time_point) override {
    ++holds;
    return UserRequest::None;
  }
  UserRequest awaitInput(sys::Stream) override { return UserRequest::None; }
  UserRequest pause(Clock::time_point until) override {
    pauses.push_back(until);
    return pauseAnswer;
  }
};

TEST(PacedDrawing, SpreadsTheTimeEvenlyOverTheBatchesAndLeavesThePlaybackAlone) {
  NotingScreen screen;
  // 3000 ms over 3 batches puts the pauses 1000 ms apart.
  PacedDrawing paced(screen, 3000ms, 3);
  PageMemory pages;
  paced.enterPageMode(pages);
  for (int poll = 0; poll < 5; ++poll)
    EXPECT_EQ(paced.poll(), UserRequest::None);
  // Five polls are made for three batches: the first three pause, the last two go straight
  // through.
  ASSERT_EQ(screen.pauses.size(), 3u);  // none after the last batch
  // Only differences are compared, since the moment the pacing counts from is not known here.
  EXPECT_EQ(screen.pauses[1] - screen.pauses[0], 1000ms);
  EXPECT_EQ(screen.pauses[2] - screen.pauses[1], 1000ms);
  EXPECT_EQ(screen.polls, 5);  // every poll still reaches the screen

  NotingScreen abandoned;
  PacedDrawing drawing(abandoned, 3000ms, 3);
  drawing.enterPageMode(pages);
  EXPECT_EQ(drawing.poll(), UserRequest::None);
  // A hold means the playback has begun, so pacing stops although two of the three batches never
  // came. The pause count stays at the one from the first poll, and the hold itself still reaches
  // the screen.
  EXPECT_EQ(drawing.hold(Clock::now()), UserRequest::None);  // Enter started the playback
  EXPECT_EQ(drawing.poll(), UserRequest::None);
  EXPECT_EQ(abandoned.pauses.size(), 1u);
  EXPECT_EQ(abandoned.holds, 1);
}

TEST(PacedDrawing, AnEndAskedForDuringAPauseEndsAtOnce) {
  NotingScreen screen;
  screen.pauseAnswer = UserRequest::End;
  PacedDrawing paced(screen, 3000ms, 3);
  PageMemory pages;
  paced.enterPageMode(pages);
  EXPECT_EQ(paced.poll(), UserRequest::End);
  // The pause comes before the wrapped screen's own poll, and an End from it is returned without
  // making that poll.
  EXPECT_EQ(screen.polls, 0);
}

const std::string kWhorls = WHORLS_BINARY;
const std::string kCapture = WHORLS_CAPTURE_BINARY;

// Runs the capture program with the same scripted key each time, so that two runs can differ only
// in their pacing. Empty `seconds` leaves the variable unset instead of setting it to an empty
// text.
testing::ProcessResult capture(const std::string& out, const std::string& seconds) {
  testing::ProgramStreams streams;
  if (!seconds.empty()) streams.environment.push_back({"WHORLS_DRAWING_SECONDS", seconds});
  return testing::runProgramWith(kCapture, {"--keys", "@playback:esc", out}, streams);
}

TEST(PacedDrawing, TheCaptureTakesItsTimeAndWritesTheSameFiles) {
  const std::string dir = makeTempDir();
  ASSERT_EQ(capture(dir + "/fast", "").exitStatus, 0);
  const auto started = Clock::now();
  const auto paced = capture(dir + "/paced", "1");
  ASSERT_EQ(paced.exitStatus, 0) << paced.errors;
  // Only a lower bound is checked: a busy machine can make the run longer, but never shorter than
  // the length asked for.
  EXPECT_GE(Clock::now() - started, 1s);
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/fast")) {
    const std::string name = entry.path().filename();
    // Pacing may change when things are drawn, never what is written, so the files must match byte
    // for byte.
    EXPECT_EQ(readFile(dir + "/paced/" + name), readFile(entry.path())) << name;
  }
  std::filesystem::remove_all(dir);
}

TEST(PacedDrawing, ABadLengthIsOneLineAndNoPacing) {
  const std::string dir = makeTempDir();
  const auto refused = capture(dir + "/out", "forever");
  EXPECT_EQ(refused.exitStatus, 2);
  // The first newline is also the last character, which makes the message exactly one finished
  // line.
  EXPECT_EQ(refused.errors.find('\n'), refused.errors.size() - 1) << refused.errors;
  // The length is refused before the output directory is created.
  EXPECT_FALSE(std::filesystem::exists(dir + "/out"));

  // The main program treats a bad length more mildly than the capture: it reports it in one line
  // on the error stream, then runs as usual and exits with 0. "0" is a proper number, but below
  // the range.
  testing::ProgramStreams streams;
  streams.environment.push_back({"WHORLS_DRAWING_SECONDS", "0"});
  const auto run = testing::runProgramWith(kWhorls, {}, streams);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "1\r\n");
  EXPECT_NE(run.errors.find("WHORLS_DRAWING_SECONDS"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace whorls
