// whorls on a pseudo-terminal that answers the program's questions as one kind of terminal
// would, or not at all: which picture the program then sends, and that the answers are never
// left over for the shell.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TestDisplay.h"

namespace whorls {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kWhorls = WHORLS_BINARY;
constexpr std::string_view kAttributesQuestion = "\x1b[c";
constexpr std::string_view kKittyImage = "\x1b_Ga=T,f=100";
constexpr std::string_view kSixelImage = "\x1bP0;1;0q";
constexpr std::string_view kHalfBlock = "\xe2\x96\x80";
constexpr std::string_view kBraille = "braille";  // any character of U+2800 to U+28FF
constexpr std::string_view kPushTitle = "\x1b[22;0t";
constexpr std::string_view kPopTitle = "\x1b[23;0t";
constexpr std::string_view kSetTitle = "\x1b]2;whorls";
constexpr std::string_view kBeginFrame = "\x1b[?2026h";

struct TerminalKind {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  winsize size;
  std::string answer;         // written once the program has asked; empty: it never answers
  std::string_view expected;  // what the picture is sent as
  std::vector<std::string_view> absent;  // and what it is not
  bool asks = true;
  friend void PrintTo(const TerminalKind& kind, std::ostream* out) { *out << kind.name; }
};

// The program on a pseudo-terminal of its own, as a shell would run it: the session leader (a
// process of the test's that stays, as the shell does, so that the terminal is not hung up and
// its input kept when the program ends) starts it and reports its pid and its end on a pipe.
class TerminalProgram : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef WHORLS_PROGRAM_PREFIX
    GTEST_SKIP() << "a terminal run under the emulator says nothing of the program; the native "
                    "build runs these";
#endif
  }
  void TearDown() override {
    if (pid_ > 0 && !exited_) kill(pid_, SIGKILL);
    if (leader_ > 0) {
      kill(leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    for (int fd : {master_, slave_, report_})
      if (fd >= 0) close(fd);
  }

  void start(const TerminalKind& kind) {
    winsize size = kind.size;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    // As a shell's line editor leaves it: bytes can be read one by one, so that FIONREAD counts
    // what nobody has read (in canonical mode it counts only whole lines).
    termios settings{};
    ASSERT_EQ(tcgetattr(slave_, &settings), 0);
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &settings), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    leader_ = fork();
    ASSERT_GE(leader_, 0);
    if (leader_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      close(report[0]);
      const pid_t program = fork();
      if (program == 0) {
        close(report[1]);
        runProgram(kind);
      }
      int status = 0;
      (void)!::write(report[1], &program, sizeof program);
      waitpid(program, &status, 0);
      (void)!::write(report[1], &status, sizeof status);
      for (;;)
        pause();
    }
    close(report[1]);
    report_ = report[0];
    ASSERT_EQ(::read(report_, &pid_, sizeof pid_), static_cast<ssize_t>(sizeof pid_));
    fcntl(report_, F_SETFL, O_NONBLOCK);
  }

  [[noreturn]] void runProgram(const TerminalKind& kind) {
    for (int fd = 0; fd <= 2; ++fd)
      dup2(slave_, fd);
    close(master_);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_CTYPE",
                             "WHORLS_TERMINAL_PICTURE", "TMUX", "STY"})
      unsetenv(name);
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    setenv("LANG", "C.UTF-8", 1);
    for (const auto& [name, value] : kind.environment)
      setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> command = testing::programCommand(kWhorls);
    std::vector<char*> argv;
    for (std::string& word : command)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  // Reads what the program writes until `done` holds or `limit` passes; whether it held.
  template <typename Condition>
  bool readUntil(Condition done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= until) return false;
      pollfd readable{master_, POLLIN, 0};
      if (::poll(&readable, 1, 10) > 0) {
        char buffer[65536];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
      }
      if (!exited_ && ::read(report_, &status_, sizeof status_) == sizeof status_) exited_ = true;
    }
    return true;
  }

  bool sent(std::string_view bytes) const {
    if (bytes == kBraille) {
      for (std::size_t at = output_.find('\xe2');
           at != std::string::npos && at + 1 < output_.size(); at = output_.find('\xe2', at + 1)) {
        const auto next = static_cast<unsigned char>(output_[at + 1]);
        if (next >= 0xa0 && next <= 0xa3) return true;
      }
      return false;
    }
    return output_.find(bytes) != std::string::npos;
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The drawing keeps a processor busy, the playback mostly sleeps: it has started once the
  // program sits idle for most of a fifth of a second (however slow a sanitizer makes it).
  bool waitForPlayback() {
    for (int i = 0; i < 50; ++i) {
      const long before = cpuTicks();
      readUntil([] { return false; }, 200ms);
      if (cpuTicks() - before <= 5) return true;
    }
    return false;
  }

  long cpuTicks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::stol(field);  // utime, stime
    return ticks;
  }

  // Everything the program has written so far.
  void drain() {
    pollfd readable{master_, POLLIN, 0};
    char buffer[65536];
    while (::poll(&readable, 1, 0) > 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  std::size_t framesBegun() const {
    std::size_t count = 0;
    for (std::size_t at = output_.find(kBeginFrame); at != std::string::npos;
         at = output_.find(kBeginFrame, at + 1))
      ++count;
    return count;
  }

  // Types Enter until the program ends; whether it did. Enter is taken by the poll after a
  // hold; read between that poll and the next hold's first poll, it is dropped there as any
  // key is, and read during the drawing it cuts the drawing short. Either way the program goes
  // on, and says so: with a frame begun after it read the Enter, or, where it sends no picture,
  // by sleeping in its holds again.
  bool endWithEnter() {
    for (int tries = 0; tries < 5; ++tries) {
      type("\r");
      if (!readUntil([&] { return exited_ || unread() == 0; }, 10000ms)) return false;
      drain();
      const std::size_t before = framesBegun();
      if (readUntil([&] { return exited_ || framesBegun() > before; },
                    before > 0 ? 10000ms : 3000ms)) {
        if (exited_) return true;
      } else if (before > 0 || !waitForPlayback()) {
        break;
      }
    }
    return readUntil([&] { return exited_; }, 5000ms);
  }

  // Bytes typed into the terminal that nobody has read.
  int unread() const {
    int count = -1;
    ioctl(slave_, FIONREAD, &count);
    return count;
  }

  int master_ = -1, slave_ = -1, report_ = -1;
  pid_t leader_ = -1;
  pid_t pid_ = -1;  // the program
  std::string output_;
  bool exited_ = false;
  int status_ = 0;
};

class ProgramOnATerminal : public TerminalProgram,
                           public ::testing::WithParamInterface<TerminalKind> {};

TEST_P(ProgramOnATerminal, SendsThePictureItsAnswersAllow) {
  const TerminalKind& kind = GetParam();
  start(kind);
  if (kind.asks) {
    ASSERT_TRUE(readUntil([&] { return sent(kAttributesQuestion); }, 5000ms)) << output_;
    if (!kind.answer.empty()) type(kind.answer);
  }
  ASSERT_TRUE(readUntil([&] { return sent(kind.expected); }, 10000ms)) << kind.name;
  ASSERT_TRUE(waitForPlayback());
  EXPECT_EQ(sent(kAttributesQuestion), kind.asks);
  // The user's title is saved before any question (tmux takes some as a title) and before the
  // program's own.
  ASSERT_TRUE(sent(kPushTitle) && sent(kSetTitle));
  EXPECT_LT(output_.find(kPushTitle), std::min(output_.find("\x1b_G"), output_.find("\x1b[?2;")));
  EXPECT_LT(output_.find(kPushTitle), output_.find(kSetTitle));
  for (std::string_view other : kind.absent)
    EXPECT_FALSE(sent(other)) << kind.name;
  ASSERT_TRUE(endWithEnter());
  ASSERT_TRUE(WIFEXITED(status_));
  EXPECT_EQ(WEXITSTATUS(status_), 0);
  EXPECT_EQ(unread(), 0) << "typed into the terminal and left for the shell";
  // The last of what it wrote before it ended may still be on its way through the terminal.
  drain();
  ASSERT_TRUE(readUntil([&] { return sent(kPopTitle); }, 5000ms)) << "the title was not put back";
  EXPECT_GT(output_.rfind(kPopTitle), output_.rfind(kSetTitle))
      << "the program's title was set again after the user's was put back";
}

// 80 x 24 cells of 8 x 16 pixels: scale 1 fits (640 x 368 above the last row).
constexpr winsize kPixels80x24{24, 80, 640, 384};
constexpr winsize kNoPixels80x24{24, 80, 0, 0};
// Too small for scale 1: 11 rows of 16 pixels above the last.
constexpr winsize kPixels80x12{12, 80, 640, 192};
const std::string kKittyAnswers = "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1b[?62;c";
const std::string kSixelAnswers = "\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;16;22;28c";
const std::string kTextAnswers = "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?1;2c";

INSTANTIATE_TEST_SUITE_P(
    Answers, ProgramOnATerminal,
    ::testing::Values(
        TerminalKind{"KittyWithCellSizeFromItsAnswer",
                     {},
                     kNoPixels80x24,
                     kKittyAnswers,
                     kKittyImage,
                     {kSixelImage}},
        TerminalKind{"Sixel", {}, kPixels80x24, kSixelAnswers, kSixelImage, {kKittyImage}},
        TerminalKind{"SixelWithoutRoomForScaleOne",
                     {},
                     kPixels80x12,
                     kSixelAnswers,
                     kBraille,
                     {kSixelImage, kKittyImage}},
        TerminalKind{"TextOnlyGetsBraille",
                     {},
                     kPixels80x24,
                     kTextAnswers,
                     kBraille,
                     {kSixelImage, kKittyImage, kHalfBlock}},
        TerminalKind{"NeverAnswers", {}, kPixels80x24, "", kBraille, {kSixelImage, kKittyImage}},
        TerminalKind{"HalfBlocksAskedForAskNothing",
                     {{"WHORLS_TERMINAL_PICTURE", "halfblocks"}},
                     kPixels80x24,
                     "",
                     kHalfBlock,
                     {kSixelImage, kKittyImage},
                     false},
        TerminalKind{"SixelAskedForIsSentUnanswered",
                     {{"WHORLS_TERMINAL_PICTURE", "sixel"}},
                     kPixels80x24,
                     "",
                     kSixelImage,
                     {kKittyImage}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalProgram, AnUnknownPictureSettingIsSaidAndTheTerminalDecides) {
  start(TerminalKind{"", {{"WHORLS_TERMINAL_PICTURE", "pixels"}}, kPixels80x24, "", kBraille, {}});
  EXPECT_TRUE(readUntil(
      [&] {
        return sent(
            "WHORLS_TERMINAL_PICTURE=pixels is none of images, sixel, kitty, braille, "
            "halfblocks");
      },
      10000ms))
      << output_;
  EXPECT_TRUE(readUntil([&] { return sent(kAttributesQuestion); }, 5000ms));
  ASSERT_TRUE(waitForPlayback());
  ASSERT_TRUE(endWithEnter());
  EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0);
}

// The Linux console is not asked (it would print part of the question) and its fonts have no
// braille: it gets half blocks, whatever its size.
TEST_F(TerminalProgram, TheLinuxConsoleIsNotAskedAndGetsHalfBlocks) {
  start(TerminalKind{"", {{"TERM", "linux"}}, kPixels80x24, "", kHalfBlock, {}});
  ASSERT_TRUE(readUntil([&] { return sent(kHalfBlock); }, 10000ms)) << output_;
  ASSERT_TRUE(waitForPlayback());
  EXPECT_FALSE(sent(kAttributesQuestion));
  EXPECT_FALSE(sent(kBraille));
  // It has no title.
  EXPECT_FALSE(sent(kPushTitle) || sent("\x1b]") || sent(kPopTitle));
  ASSERT_TRUE(endWithEnter());
  EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0);
}

// Half blocks and braille are UTF-8: without it, only a terminal known to take it anyway gets
// a picture (half blocks), any other none, and either way the user is told.
TEST_F(TerminalProgram, WithoutUtf8OnlyATerminalKnownToTakeItGetsAPicture) {
  start(TerminalKind{"",
                     {{"LANG", "C"}, {"WHORLS_TERMINAL_PICTURE", "braille"}},
                     kPixels80x24,
                     "",
                     kHalfBlock,
                     {}});
  EXPECT_TRUE(readUntil([&] { return sent("the locale is not UTF-8"); }, 10000ms)) << output_;
  ASSERT_TRUE(waitForPlayback());
  EXPECT_FALSE(sent(kHalfBlock));
  EXPECT_FALSE(sent(kBraille));
  ASSERT_TRUE(endWithEnter());
  EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0);
}

TEST_F(TerminalProgram, WithoutUtf8AKittyTerminalGetsHalfBlocks) {
  start(TerminalKind{
      "", {{"LANG", "C"}, {"TERM", "xterm-kitty"}}, kNoPixels80x24, "", kHalfBlock, {}});
  ASSERT_TRUE(readUntil([&] { return sent(kHalfBlock); }, 10000ms)) << output_;
  EXPECT_TRUE(sent("the locale is not UTF-8"));
  ASSERT_TRUE(waitForPlayback());
  EXPECT_FALSE(sent(kBraille));
  ASSERT_TRUE(endWithEnter());
  EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0);
}

}  // namespace
}  // namespace whorls
