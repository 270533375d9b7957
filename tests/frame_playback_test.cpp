// The frame advance that spreads the batches over the pages, and the playback with its two
// polls per frame.

#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <vector>

#include "animation/Animation.h"
#include "support/TestDisplay.h"

namespace whorls {
namespace {

using testing::Call;
using testing::TestDisplay;
using testing::TestDisplayOptions;

TestDisplayOptions scripted() {
  TestDisplayOptions options;
  options.keys = TestDisplayOptions::Keys::Script;
  return options;
}

// A key queued just before poll `poll` of the run (0: before the next poll).
ScriptedKey before(long poll, KeyPress press) {
  return ScriptedKey{ScriptedKey::From::Start, poll, press};
}

class FrameTest : public ::testing::Test {
 protected:
  FrameTest() : screen_(scripted()), animation_(screen_.display()) {
    animation_.startUp();
    screen_.log().calls.clear();
  }

  void press(KeyPress key) { screen_.script().add(before(0, key)); }

  // Runs the playback; the keys in `pressBefore_` are queued just before the n-th poll of it.
  // Returns the exit status, or nothing if it was still running after `stopAfterPolls_` polls.
  std::optional<int> play() {
    for (const auto& [poll, presses] : pressBefore_) {
      for (const KeyPress& key : presses)
        screen_.script().add(before(poll, key));
    }
    screen_.setPollLimit(stopAfterPolls_);
    const auto status = screen_.exitStatusOf([&] { animation_.playback(); });
    if (screen_.reachedPollLimit()) return std::nullopt;
    return status;
  }

  std::vector<long> holds() const {
    std::vector<long> steps;
    for (const Call& call : screen_.log().calls) {
      if (call.kind == Call::Kind::Hold) steps.push_back(call.steps);
    }
    return steps;
  }

  std::vector<int> copiedPages() const {
    std::vector<int> pages;
    for (const Call& call : screen_.log().calls) {
      if (call.kind == Call::Kind::Copy) pages.push_back(call.a);
    }
    return pages;
  }

  TestDisplay screen_;
  Animation animation_;
  long stopAfterPolls_ = 40;
  std::map<long, std::vector<KeyPress>> pressBefore_;
};

TEST_F(FrameTest, AdvancesWalkThePagesOfTheCycle) {
  struct Row {
    int batchPage, shownPage, frameSlotAfter;
  };
  const Row expected[] = {{1, 0, 1}, {0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5},
                          {4, 5, 6}, {5, 6, 1}, {6, 1, 2}, {1, 2, 3}};
  for (const Row& row : expected) {
    EXPECT_EQ(screen_.display().drawPage(), row.batchPage);
    screen_.log().calls.clear();
    EXPECT_EQ(animation_.advanceFrame(), Flow::Continue);
    const auto& calls = screen_.log().calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Call::Kind::Select);
    EXPECT_EQ(calls[0].a, row.shownPage);
    EXPECT_EQ(calls[0].b, 0);
    EXPECT_EQ(calls[1].kind, Call::Kind::Copy);
    EXPECT_EQ(calls[1].a, row.shownPage);
    EXPECT_EQ(calls[1].b, 0);
    EXPECT_EQ(calls[2].kind, Call::Kind::Poll);
    EXPECT_EQ(animation_.state().frameSlot.value(), row.frameSlotAfter);
  }
  for (int n = 0; n < 30; ++n) {
    animation_.advanceFrame();
    const float slot = animation_.state().frameSlot.value();
    EXPECT_TRUE(slot >= 1 && slot <= 6) << slot;
  }
}

TEST_F(FrameTest, BatchTwoIsDrawnOnTheScreenAndWipedByTheNextAdvance) {
  DisplayServices& display = screen_.display();
  display.plotPoint(300, 200, 9);  // batch 1, on page 1
  animation_.advanceFrame();
  display.plotPoint(0, 400, 9);  // batch 2: straight onto page 0, the shown page
  EXPECT_EQ(display.pages().pixel(0, 0, 0), 9);
  animation_.advanceFrame();
  EXPECT_EQ(display.pages().pixel(0, 0, 0), 0);
  EXPECT_EQ(display.pages().pixel(0, 159, 100), 9);
  for (int page = 1; page <= 6; ++page)
    EXPECT_EQ(display.pages().pixel(page, 0, 0), 0);
}

TEST_F(FrameTest, EnterInAnAdvanceStillShowsItsPageThenAbandons) {
  press(KeyPress::of(keys::kEsc));
  EXPECT_EQ(animation_.advanceFrame(), Flow::Continue);  // anything but Enter is dropped
  press(KeyPress::of(keys::kEnter));
  EXPECT_EQ(animation_.advanceFrame(), Flow::Abandon);
  EXPECT_EQ(animation_.state().frameSlot.value(), 2.0f);
  EXPECT_EQ(screen_.display().drawPage(), 1);
}

TEST(EnterDuringTheDrawing, StartsThePlaybackAtOnce) {
  TestDisplay screen(scripted());
  Animation animation(screen.display());
  screen.script().add(before(5, KeyPress::of(keys::kEnter)));
  screen.script().add(before(8, KeyPress::of(keys::kEsc)));  // taken by the 2nd hold
  EXPECT_EQ(screen.exitStatusOf([&] { animation.runScene(); }), 0);
  EXPECT_EQ(screen.log().count(Call::Kind::Plot), 5 * 8);  // whorls 2 to 4 and the rings: never
  EXPECT_EQ(screen.log().count(Call::Kind::Select), 1 + 5);
  EXPECT_EQ(screen.log().count(Call::Kind::Poll), 8);
  EXPECT_EQ(screen.script().playbackStart(), 6);
  // After the fifth advance: page 1, then page 2, whose hold poll takes the Esc.
  const auto& calls = screen.log().calls;
  std::vector<int> playbackCopies;
  for (std::size_t i = calls.size() - 8; i < calls.size(); ++i) {
    if (calls[i].kind == Call::Kind::Copy) playbackCopies.push_back(calls[i].a);
  }
  EXPECT_EQ(playbackCopies, (std::vector<int>{1, 2}));
}

TEST_F(FrameTest, PlaybackShowsPagesOneToSixInTurn) {
  stopAfterPolls_ = 26;
  EXPECT_FALSE(play());
  EXPECT_EQ(copiedPages(), (std::vector<int>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2}));
  EXPECT_EQ(holds(), std::vector<long>(13, 23));
}

// The playback's polls alternate: poll 1 starts frame 1's hold, poll 2 follows its wait,
// poll 3 starts frame 2's hold, and so on. A key queued before poll 2 was pressed during
// frame 1's hold; one queued before poll 3, during the copy of frame 2.
struct KeyTiming {
  const char* name;
  std::map<long, std::vector<KeyPress>> pressBefore;
  std::optional<int> exitStatus;
  std::vector<long> holds;  // of the frames made before the end (or the stop at poll 12)
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KeyTiming& c, std::ostream* os) {
  *os << c.name;
}

class PlaybackKeys : public FrameTest, public ::testing::WithParamInterface<KeyTiming> {};

TEST_P(PlaybackKeys, TakeEffectOnlyAtThePollThatLooksForThem) {
  pressBefore_ = GetParam().pressBefore;
  stopAfterPolls_ = 12;
  EXPECT_EQ(play(), GetParam().exitStatus);
  EXPECT_EQ(holds(), GetParam().holds);
}

const KeyPress kEnter = KeyPress::of(keys::kEnter);
const KeyPress kEsc = KeyPress::of(keys::kEsc);
const KeyPress kLeft = KeyPress::of(keys::kLeft);
const KeyPress kRight = KeyPress::of(keys::kRight);
const KeyPress kX = KeyPress::of(KeyString::character('x'));

INSTANTIATE_TEST_SUITE_P(
    Timing, PlaybackKeys,
    ::testing::Values(
        KeyTiming{"EnterDuringAHoldEndsAfterIt", {{2, {kEnter}}}, 0, {23}},
        KeyTiming{"EnterTakenByTheHoldIsDropped",
                  {{1, {kEnter}}},
                  std::nullopt,
                  std::vector<long>(6, 23)},
        KeyTiming{
            "EscAloneDuringAHoldIsDropped", {{2, {kEsc}}}, std::nullopt, std::vector<long>(6, 23)},
        KeyTiming{"EscBehindAnotherKeyEndsBeforeTheNextWait", {{2, {kX, kEsc}}}, 0, {23}},
        KeyTiming{"EscDuringTheCopyEndsAtOnce", {{3, {kEsc}}}, 0, {23}},
        KeyTiming{"LeftThenEnterInOneHoldDoNothing",
                  {{2, {kLeft, kEnter}}},
                  std::nullopt,
                  std::vector<long>(6, 23)},
        KeyTiming{
            "LeftTakenByTheHoldDoubles", {{1, {kLeft}}}, std::nullopt, std::vector<long>(6, 46)},
        KeyTiming{"FiveRightsHalveDownToOne",
                  {{1, {kRight}}, {3, {kRight}}, {5, {kRight}}, {7, {kRight}}, {9, {kRight}}},
                  std::nullopt,
                  {12, 6, 3, 2, 1, 1}},
        KeyTiming{"LettersKAndMAreNoArrows",
                  {{1, {KeyPress::of(KeyString::character('K'))}},
                   {3, {KeyPress::of(KeyString::character('M'))}}},
                  std::nullopt,
                  std::vector<long>(6, 23)},
        KeyTiming{"ArrowsAfterTheWaitAreDropped",
                  {{2, {kLeft}}, {4, {kRight}}},
                  std::nullopt,
                  std::vector<long>(6, 23)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, AtOneARightArrowKeepsOneStep) {
  animation_.state().holdCount = Single(1.0f);
  pressBefore_ = {{1, {kRight}}};
  stopAfterPolls_ = 2;
  EXPECT_FALSE(play());
  EXPECT_EQ(holds(), (std::vector<long>{1}));
  EXPECT_EQ(animation_.state().holdCount.value(), 1.0f);
}

TEST_F(FrameTest, LeftArrowsStopAtTheBoundSoEveryHoldEnds) {
  for (long poll = 1; poll <= 59; poll += 2)
    pressBefore_[poll] = {kLeft};
  stopAfterPolls_ = 60;
  EXPECT_FALSE(play());
  EXPECT_EQ(animation_.state().holdCount.value(), Animation::kMaxHoldCount);
  EXPECT_EQ(holds().back(), static_cast<long>(Animation::kMaxHoldCount));
}

// From a power of two the last doubling that fits is kept, never a value off the ladder.
TEST(HoldBound, FromAPowerOfTwoTheLadderIsKept) {
  TestDisplay screen;  // keys from the keyboard's queue
  Animation animation(screen.display());
  animation.startUp();
  animation.state().holdCount = Single(8192.0f);
  screen.keys().push(KeyPress::of(keys::kLeft));
  animation.holdFrame();
  EXPECT_EQ(animation.state().holdCount.value(), 8192.0f);
  screen.keys().push(KeyPress::of(keys::kRight));
  animation.holdFrame();
  EXPECT_EQ(animation.state().holdCount.value(), 4096.0f);
}

TEST(ArrowsDuringTheDrawing, ChangeNothing) {
  TestDisplay screen(scripted());
  Animation animation(screen.display());
  // One key before each advance, and Enter after the first hold of the playback.
  screen.log().onSelectHook = [&] {
    const long advance = screen.log().count(Call::Kind::Select) - 1;
    if (advance > 0) {
      screen.script().add(before(0, KeyPress::of(advance % 2 ? keys::kLeft : keys::kEsc)));
    }
  };
  screen.script().add(ScriptedKey{ScriptedKey::From::Playback, 1, KeyPress::of(keys::kEnter)});
  EXPECT_EQ(screen.exitStatusOf([&] { animation.runScene(); }), 0);
  EXPECT_EQ(screen.log().count(Call::Kind::Select), 1 + 3061);
  EXPECT_EQ(screen.log().count(Call::Kind::Hold), 1);
  EXPECT_EQ(animation.state().holdCount.value(), 23.0f);
}

}  // namespace
}  // namespace whorls
