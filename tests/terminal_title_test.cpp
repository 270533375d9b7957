// Where the terminal's title is used, and the bytes that set it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/terminal/TerminalQuery.h"
#include "platform/terminal/TerminalTitle.h"

namespace whorls {
namespace {

// One environment and the two answers expected from it. A null pointer stands for a variable that
// is not set.
struct TitleCase {
  // Becomes the last part of the test's name through the generator below, so it may hold only
  // letters and digits and must differ from the other rows.
  const char* name;
  const char* term;
  const char* tmux;
  const char* sty;
  bool title;
  bool kittyQuestion;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its
  // raw bytes.
  friend void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.name; }
};

class TerminalTitleUseTest : public ::testing::TestWithParam<TitleCase> {};

// Both answers are checked because neither follows from the other: "linux" gives no title but the
// question, tmux a title but no question, screen neither.
TEST_P(TerminalTitleUseTest, FollowsTheTerminal) {
  const TitleCase& c = GetParam();
  const TerminalTitleUse use = terminalTitleUse(c.term, c.tmux, c.sty);
  EXPECT_EQ(use.title, c.title);
  EXPECT_EQ(use.kittyQuestion, c.kittyQuestion);
}

// TMUX outweighs TERM in these rows: "screen" with TMUX set expects a title, while
// "screen-256color" without it expects none, even with STY unset.
INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalTitleUseTest,
    ::testing::Values(TitleCase{"Xterm", "xterm-256color", nullptr, nullptr, true, true},
                      TitleCase{"Kitty", "xterm-kitty", nullptr, nullptr, true, true},
                      TitleCase{"LinuxConsoleHasNoTitle", "linux", nullptr, nullptr, false, true},
                      TitleCase{"DumbHasNoTitle", "dumb", nullptr, nullptr, false, true},
                      TitleCase{"NoTermNoTitle", nullptr, nullptr, nullptr, false, true},
                      TitleCase{"TmuxKeepsATitleStackButIsNotAskedForImages", "tmux-256color",
                                "/tmp/tmux-0/default,1,0", nullptr, true, false},
                      TitleCase{"TmuxAsScreenType", "screen", "/tmp/tmux-0/default,1,0", nullptr,
                                true, false},
                      TitleCase{"TmuxWithAnotherType", "xterm-256color", "/tmp/tmux-0/default,1,0",
                                nullptr, true, false},
                      TitleCase{"ScreenHasNoTitleStack", "screen.xterm-256color", nullptr,
                                "1234.pts-0.host", false, false},
                      TitleCase{"ScreenTypeWithoutTmuxIsScreen", "screen-256color", nullptr,
                                nullptr, false, false},
                      TitleCase{"EmptyTmuxIsNone", "xterm", "", "", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The comparison is byte for byte, so the dashes and arrows must reach the terminal as this source
// file encodes them. The 115 ms given to the status has to reappear in the words.
TEST(TerminalTitle, IsOscTwoWithTheSharedWords) {
  const ScreenStatus status = ScreenStatus::playback(std::chrono::milliseconds{115});
  EXPECT_EQ(titleSequence(status).view(),
            "\x1b]2;whorls — frame 115 ms — ← → speed, Enter ends\x1b\\");
}

// The expected bytes take the id from TerminalReply, so changing it on one side alone fails here.
// One pixel at 24 bits is three bytes, hence four base64 characters of data.
TEST(TerminalQuestions, TheKittyQuestionCarriesTheIdItsAnswerIsToldBy) {
  EXPECT_EQ(TerminalQuery::kKittyQuestion,
            "\x1b_Gi=" + std::to_string(TerminalReply::kKittyQueryId) +
                ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\");
}

}  // namespace
}  // namespace whorls
