// Key polls: the key strings, the first-in first-out queue with its special presses, and
// redirected standard input.

#include <gtest/gtest.h>

#include <ostream>

#include "support/TestDisplay.h"

namespace whorls {
namespace {

using testing::Call;
using testing::TestDisplay;
using testing::TestDisplayOptions;

TEST(KeyStrings, EqualityAndSecondCharacter) {
  EXPECT_EQ(KeyString(), KeyString());
  EXPECT_NE(keys::kEnter, KeyString());
  EXPECT_NE(keys::kEnter, KeyString::extended(13));
  EXPECT_EQ(keys::kLeft.secondCharacter(), KeyString::character('K'));
  EXPECT_EQ(keys::kRight.secondCharacter(), KeyString::character('M'));
  // The letter K typed on its own has no second character, so it is no arrow.
  EXPECT_EQ(KeyString::character('K').secondCharacter(), KeyString());
  EXPECT_EQ(KeyString().secondCharacter(), KeyString());
  EXPECT_EQ(keys::kLeft.size(), 2);
  EXPECT_EQ(keys::kLeft[0], 0);
  EXPECT_EQ(keys::kLeft[1], 75);
}

class KeyQueuePolls : public ::testing::Test {
 protected:
  KeyString poll() { return screen_.display().pollKey(); }
  void press(KeyPress key) { screen_.keys().push(key); }
  TestDisplay screen_;
};

TEST_F(KeyQueuePolls, EmptyQueueGivesTheEmptyStringAtOnce) {
  EXPECT_EQ(poll(), KeyString());
}

TEST_F(KeyQueuePolls, KeysComeOutInTheOrderPressed) {
  press(KeyPress::of(keys::kLeft));
  press(KeyPress::of(KeyString::character('K')));
  press(KeyPress::of(keys::kCtrlC));
  EXPECT_EQ(poll(), keys::kLeft);
  EXPECT_EQ(poll(), KeyString::character('K'));
  EXPECT_EQ(poll(), keys::kCtrlC);  // just a key: the program goes on
  EXPECT_EQ(poll(), KeyString());
}

TEST_F(KeyQueuePolls, CtrlBreakIsSkippedAndThePollTakesTheNextKey) {
  press(KeyPress::ctrlBreak());
  press(KeyPress::ctrlBreak());
  press(KeyPress::of(keys::kEnter));
  EXPECT_EQ(poll(), keys::kEnter);
  press(KeyPress::ctrlBreak());
  EXPECT_EQ(poll(), KeyString());
  EXPECT_EQ(screen_.keys().size(), 0u);
}

TEST_F(KeyQueuePolls, AnUnlistedKeyUsesUpItsPollEvenWithMoreWaiting) {
  press(KeyPress::unlisted());
  press(KeyPress::of(keys::kEsc));
  EXPECT_EQ(poll(), KeyString());
  EXPECT_EQ(poll(), keys::kEsc);
}

TEST_F(KeyQueuePolls, AFullQueueDropsFurtherPresses) {
  for (std::size_t i = 0; i < KeyQueue::kCapacity + 10; ++i) {
    press(KeyPress::of(KeyString::character(static_cast<std::uint8_t>('a' + i % 26))));
  }
  EXPECT_EQ(screen_.keys().size(), KeyQueue::kCapacity);
  EXPECT_EQ(poll(), KeyString::character('a'));
}

TEST_F(KeyQueuePolls, AnEndRequestEndsTheProgramAtTheNextPoll) {
  press(KeyPress::of(keys::kEnter));
  screen_.platform().requestEnd();
  EXPECT_EQ(screen_.exitStatusOf([&] { poll(); }), 0);
  EXPECT_EQ(screen_.keys().size(), 1u);  // the end leaves waiting keys where they are
}

struct RedirectedCase {
  const char* name;
  std::string bytes;
  std::vector<KeyString> polls;  // what the polls return before the input ends
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RedirectedCase& c, std::ostream* os) {
  *os << c.name;
}

class RedirectedPolls : public ::testing::TestWithParam<RedirectedCase> {};

TEST_P(RedirectedPolls, EachPollReadsOneByteAndTheEndEndsTheProgram) {
  TestDisplayOptions options;
  options.keys = TestDisplayOptions::Keys::RedirectedInput;
  options.redirectedInput = GetParam().bytes;
  TestDisplay screen(options);
  screen.keys().push(KeyPress::of(keys::kEsc));  // the queue is not looked at
  for (const KeyString& expected : GetParam().polls) {
    EXPECT_EQ(screen.display().pollKey(), expected);
  }
  EXPECT_EQ(screen.exitStatusOf([&] { screen.display().pollKey(); }), 0);
  ASSERT_GE(screen.log().calls.size(), 2u);
  EXPECT_EQ(screen.log().calls[screen.log().calls.size() - 2].kind, Call::Kind::InputEnd);
  EXPECT_EQ(screen.log().calls.back().kind, Call::Kind::End);
  EXPECT_TRUE(screen.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, RedirectedPolls,
    ::testing::Values(
        RedirectedCase{"Empty", "", {}}, RedirectedCase{"Enter", "\r", {keys::kEnter}},
        RedirectedCase{"SeveralBytes",
                       "xK\x1b",
                       {KeyString::character('x'), KeyString::character('K'), keys::kEsc}},
        // A zero byte is one character, never the start of an extended key.
        RedirectedCase{"ZeroThenK",
                       std::string("\0K", 2),
                       {KeyString::character(0), KeyString::character('K')}},
        RedirectedCase{
            "HighBytes", "\xfe\xff", {KeyString::character(254), KeyString::character(255)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace whorls
