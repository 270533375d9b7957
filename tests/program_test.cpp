// whorls and whorls-capture started as a user starts them: from a shell with redirected input,
// and in a terminal.

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <dirent.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "animation/Animation.h"
#include "display/Palette.h"
#include "support/TestDisplay.h"

namespace whorls {
namespace {

using namespace std::chrono_literals;
using testing::makeTempDir;
using testing::readFile;
using testing::runProgram;
using testing::writeFile;

const std::string kWhorls = WHORLS_BINARY;
const std::string kCapture = WHORLS_CAPTURE_BINARY;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

long countPrefix(const std::vector<std::string>& trace, const std::string& prefix) {
  long n = 0;
  for (const std::string& line : trace)
    n += line.rfind(prefix, 0) == 0;
  return n;
}

std::vector<std::string> folderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.push_back(e->d_name);
      }
    }
    closedir(d);
  }
  return names;
}

// A PNG page as colour indices, checking that its palette is the display's.
std::optional<PageMemory::Page> readPage(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  if (image.width != 320 || image.height != 200) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return std::nullopt;
  PageMemory::Page page{};
  for (int i = 0; i < PageMemory::kPixels; ++i) {
    const Rgb colour{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    int index = 0;
    while (index < 16 && !(kPalette[index] == colour))
      ++index;
    if (index == 16) return std::nullopt;
    page[i] = static_cast<std::uint8_t>(index);
  }
  return page;
}

std::string wholeFigureInput() {
  const std::string dir = makeTempDir();
  writeFile(dir + "/keys", std::string(3062, 'x'));
  return dir + "/keys";
}

TEST(Whorls, RedirectedRunWritesTheLineAndEndsWithZero) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--help", "-x", "7"}}) {
    const auto result = runProgram(kWhorls, args);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "1\r\n");
    EXPECT_EQ(result.errors, "");
  }
}

TEST(Whorls, EnterFromAFileStartsThePlaybackAndItsEndEndsTheProgram) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/keys", "\r");
  const auto result = runProgram(kWhorls, {}, dir + "/keys");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "1\r\n");
}

TEST(Capture, WholeFigure) {
  const std::string out = makeTempDir() + "/figure";
  const auto result = runProgram(kCapture, {out}, wholeFigureInput());
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const auto trace = lines(readFile(out + "/trace.txt"));
  ASSERT_GT(trace.size(), 10u);
  const std::vector<std::string> head(trace.begin(), trace.begin() + 7);
  EXPECT_EQ(head,
            (std::vector<std::string>{"print 1", "clear", "select 1 0", "clear", "foreground 7",
                                      "window 00000000 3f800000 44160000 43c80000", "clear"}));
  EXPECT_EQ(trace[7], "plot c3958000 43480000 9");
  EXPECT_EQ(countPrefix(trace, "plot "), 27040);
  EXPECT_EQ(countPrefix(trace, "select "), 1 + 3061);
  const std::vector<std::string> tail(trace.end() - 6, trace.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"poll 78", "copy 1 0", "poll 78", "hold 23", "poll eof",
                                            "end"}));

  // The pages are the figure, pixel for pixel, as the animation draws it here.
  testing::TestDisplay screen;
  Animation animation(screen.display());
  screen.log().beforePollHook = [&](long poll) {
    if (poll > 3061) screen.keys().push(KeyPress::of(keys::kEsc));
  };
  screen.exitStatusOf([&] { animation.runScene(); });
  for (int page = 0; page < 8; ++page) {
    const auto png = readPage(out + "/page" + std::to_string(page) + ".png");
    ASSERT_TRUE(png) << "page " << page;
    EXPECT_TRUE(*png == screen.display().pages().page(page)) << "page " << page;
  }
  long lit7 = 0;
  const auto page7 = readPage(out + "/page7.png");
  for (std::uint8_t value : *page7)
    lit7 += value != 0;
  EXPECT_EQ(lit7, 0);
}

struct ScriptCase {
  const char* name;
  std::string script;
  std::string maxPolls;
  std::vector<std::string> expectedPolls;  // the first polls of the trace
  long pollCount;                          // polls in all; -1 if not checked
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureKeys : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(CaptureKeys, ScriptedKeysArriveAtTheirPolls) {
  const ScriptCase& c = GetParam();
  const std::string out = makeTempDir() + "/run";
  const auto result = runProgram(kCapture, {"--keys", c.script, "--max-polls", c.maxPolls, out});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const auto trace = lines(readFile(out + "/trace.txt"));
  std::vector<std::string> polls;
  for (const std::string& line : trace) {
    if (line.rfind("poll ", 0) == 0) polls.push_back(line);
  }
  ASSERT_GE(polls.size(), c.expectedPolls.size());
  EXPECT_EQ(std::vector<std::string>(polls.begin(), polls.begin() + c.expectedPolls.size()),
            c.expectedPolls);
  if (c.pollCount >= 0) {
    EXPECT_EQ(static_cast<long>(polls.size()), c.pollCount);
  }
  EXPECT_EQ(trace.back(), "end");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, CaptureKeys,
    ::testing::Values(
        ScriptCase{"NoKeysStopsAtTheLimit", "", "5", {"poll -", "poll -"}, 5},
        ScriptCase{
            "EveryKeyName",
            "esc left right up ctrl-c K enter",
            "7",
            {"poll 1b", "poll 004b", "poll 004d", "poll 0048", "poll 03", "poll 4b", "poll 0d"},
            7},
        ScriptCase{"BreakIsSkipped", "break x break", "3", {"poll 78", "poll -", "poll -"}, 3},
        ScriptCase{"TimedKeysKeepTheirOrder",
                   "@3:a @2:b @3:c d",
                   "5",
                   {"poll 64", "poll 62", "poll 61", "poll 63", "poll -"},
                   5},
        ScriptCase{"EscInTheHoldEndsTheProgram", "enter esc", "100", {"poll 0d", "poll 1b"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Capture, EnterAbandonsTheDrawingAtTheNextAdvance) {
  const std::string out = makeTempDir() + "/run";
  const auto result = runProgram(kCapture, {"--keys", "@3:enter @6:esc", out});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const auto trace = lines(readFile(out + "/trace.txt"));
  EXPECT_EQ(countPrefix(trace, "plot "), 3 * 8);
  ASSERT_GE(trace.size(), 10u);
  const std::vector<std::string> tail(trace.end() - 10, trace.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"select 2 0", "copy 2 0", "poll 0d", "copy 1 0", "poll -",
                                      "hold 23", "poll -", "copy 2 0", "poll 1b", "end"}));
}

struct BadRun {
  const char* name;
  std::vector<std::string> args;  // OUTDIR is appended unless `outdir` names it
  bool appendOutdir;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadRun& c, std::ostream* os) {
  *os << c.name;
}

class CaptureErrors : public ::testing::TestWithParam<BadRun> {};

TEST_P(CaptureErrors, SayWhatIsWrongAndWriteNothing) {
  const std::string base = makeTempDir();
  writeFile(base + "/plainfile", "x");
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    if (arg == "FILE") arg = base + "/plainfile";
    if (arg == "UNDERFILE") arg = base + "/plainfile/out";
  }
  if (GetParam().appendOutdir) args.push_back(base + "/out");
  const auto result = runProgram(kCapture, args);
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_NE(result.errors.find("whorls-capture: "), std::string::npos) << result.errors;
  EXPECT_TRUE(folderEntries(base + "/out").empty());
  EXPECT_EQ(folderEntries(base).size(), 1u);  // only the plain file
}

INSTANTIATE_TEST_SUITE_P(Runs, CaptureErrors,
                         ::testing::Values(BadRun{"UnknownKey", {"--keys", "enter foo"}, true},
                                           BadRun{"PollZero", {"--keys", "@0:enter"}, true},
                                           BadRun{"PollMissing", {"--keys", "@:enter"}, true},
                                           BadRun{"PollNotANumber", {"--keys", "@x1:enter"}, true},
                                           BadRun{"TimedWithoutKey", {"--keys", "@4:"}, true},
                                           BadRun{"TwoCharacters", {"--keys", "ab"}, true},
                                           BadRun{"BadMaxPolls", {"--max-polls", "ten"}, true},
                                           BadRun{"KeysWithoutScript", {"--keys"}, false},
                                           BadRun{"UnknownOption", {"--fast"}, true},
                                           BadRun{"NoOutdir", {}, false},
                                           BadRun{"OutdirIsAFile", {"FILE"}, false},
                                           BadRun{"OutdirUnderAFile", {"UNDERFILE"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// whorls in a terminal, driven through a pseudo-terminal as a user's keyboard would.
class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef WHORLS_PROGRAM_PREFIX
    GTEST_SKIP() << "a terminal run under the emulator says nothing of the program; the native "
                    "build runs these";
#endif
    char name[128];
    winsize size{};
    size.ws_col = 330;  // room for the whole picture at one pixel per half cell
    size.ws_row = 110;
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      setenv("TERM", "xterm-256color", 1);
      std::vector<std::string> command = testing::programCommand(kWhorls);
      std::vector<char*> argv;
      for (std::string& word : command)
        argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }

  void TearDown() override {
    if (master_ < 0) return;
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  // Reads what the program wrote for `duration`; true if it exited meanwhile.
  bool pump(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) screen_.append(buffer, static_cast<std::size_t>(n));
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
        return true;
      }
    }
    return false;
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void waitForStart() {
    for (int i = 0; i < 100 && screen_.find("\x1b[2J") == std::string::npos; ++i)
      pump(20ms);
    // The terminal's own output processing may add a carriage return before the line feed.
    ASSERT_EQ(screen_.rfind("1\r", 0), 0u) << screen_;
    pump(400ms);  // the drawing takes a fraction of that; the playback is running
  }

  void expectTerminalAsBefore() {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string screen_;
  bool exited_ = false;
  int status_ = 0;
};

TEST_F(TerminalRun, EnterInThePlaybackEndsCleanly) {
  waitForStart();
  type("\x03");  // Ctrl-C is a key like any other: no interruption
  EXPECT_FALSE(pump(300ms));
  type("\r");
  ASSERT_TRUE(pump(3000ms));
  ASSERT_TRUE(WIFEXITED(status_));
  EXPECT_EQ(WEXITSTATUS(status_), 0);
  expectTerminalAsBefore();
  // The screen is left blank: the last thing written is the clear.
  EXPECT_EQ(screen_.substr(screen_.size() - 4), "\x1b[2J");
}

TEST_F(TerminalRun, TwoQuickEscPressesEnd) {
  waitForStart();
  // Both wait in the queue together: the poll after a hold takes the first and drops it, the
  // next hold's poll takes the second and ends the program.
  type("\x1b\x1b");
  ASSERT_TRUE(pump(1000ms));
  ASSERT_TRUE(WIFEXITED(status_));
  EXPECT_EQ(WEXITSTATUS(status_), 0);
  expectTerminalAsBefore();
}

TEST_F(TerminalRun, ALoneEscDuringAHoldIsDropped) {
  waitForStart();
  type("\x1b");
  EXPECT_FALSE(pump(600ms));
  type("\r");
  ASSERT_TRUE(pump(1000ms));
  EXPECT_EQ(WEXITSTATUS(status_), 0);
}

TEST_F(TerminalRun, TerminationSignalRestoresTheTerminal) {
  waitForStart();
  termios during{};
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  EXPECT_EQ(during.c_lflag & ISIG, 0u);  // raw while it runs
  kill(pid_, SIGTERM);
  ASSERT_TRUE(pump(3000ms));
  EXPECT_TRUE(WIFSIGNALED(status_));
  expectTerminalAsBefore();
}

}  // namespace
}  // namespace whorls
