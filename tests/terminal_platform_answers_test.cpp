// The terminal backend's end, on a pseudo-terminal that answers its question late or never:
// an answer still to come is waited for, briefly, so that it never lands at the shell's prompt,
// but only while it can still be expected.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "display/KeyQueue.h"
#include "display/PageMemory.h"
#include "platform/terminal/TerminalPlatform.h"
#include "platform/terminal/keys/ConsoleKeyboard.h"

namespace whorls {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct EndCase {
  const char* name;
  std::chrono::milliseconds beforeTheEnd;  // how long the picture is up
  std::chrono::milliseconds answerAfter;   // from the question; negative: never
  std::chrono::milliseconds shortest;      // how long the end may take
  std::chrono::milliseconds longest;
  friend void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }
};

struct Found {
  int questions = 0;  // Primary Device Attributes asked
  long endMs = -1;
  int unread = -1;
};

// The backend takes the terminal over and installs signal handlers, so it runs in a child of
// its own; the terminal's side is played by the test.
[[noreturn]] void runBackend(int slave, const EndCase& c, int report) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  // Inside tmux or screen the terminal is not asked about kitty graphics.
  unsetenv("TMUX");
  unsetenv("STY");
  unsetenv("WHORLS_TERMINAL_PICTURE");
  Found found;
  KeyQueue queue;
  auto keyboard = ConsoleKeyboard::open(slave, queue);
  if (!keyboard) _exit(2);
  auto platform = TerminalPlatform::open(slave, keyboard->get());
  if (!platform) _exit(3);
  static PageMemory pages;
  (*platform)->enterPageMode(pages);
  const auto up = Clock::now() + c.beforeTheEnd;
  while (Clock::now() < up)
    (void)(*platform)->hold(up);
  const auto ending = Clock::now();
  (*platform)->leavePageMode();
  found.endMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ending).count();
  ioctl(slave, FIONREAD, &found.unread);
  (void)!::write(report, &found, sizeof found);
  _exit(0);
}

class TerminalEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(TerminalEnd, WaitsForAnAnswerOnlyWhileOneCanCome) {
#ifdef WHORLS_PROGRAM_PREFIX
  GTEST_SKIP() << "a forked test process hangs under the emulator; the native build runs it";
#endif
  const EndCase& c = GetParam();
  int master = -1, slave = -1;
  winsize size{24, 80, 640, 384};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  // As a shell's line editor leaves it, so that FIONREAD counts single bytes.
  termios settings{};
  ASSERT_EQ(tcgetattr(slave, &settings), 0);
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &settings), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(master);
    close(report[0]);
    runBackend(slave, c, report[1]);
  }
  close(report[1]);

  std::string output;
  Clock::time_point asked{};
  bool answered = false;
  Found found;
  for (const auto giveUp = Clock::now() + 10s; Clock::now() < giveUp;) {
    pollfd watched[2] = {{master, POLLIN, 0}, {report[0], POLLIN, 0}};
    ::poll(watched, 2, 5);
    if (watched[0].revents & POLLIN) {
      char buffer[65536];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
      if (asked == Clock::time_point{} && output.find("\x1b[c") != std::string::npos)
        asked = Clock::now();
    }
    if (!answered && c.answerAfter >= 0ms && asked != Clock::time_point{} &&
        Clock::now() >= asked + c.answerAfter) {
      ASSERT_EQ(::write(master, "\x1b[?62;c", 7), 7);
      answered = true;
    }
    if ((watched[1].revents & POLLIN) &&
        ::read(report[0], &found, sizeof found) == static_cast<ssize_t>(sizeof found))
      break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  close(slave);
  close(report[0]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_GE(found.endMs, 0) << "the backend never ended";
  EXPECT_GE(found.endMs, c.shortest.count());
  EXPECT_LE(found.endMs, c.longest.count());
  if (answered) {
    EXPECT_EQ(found.unread, 0) << "the answer was left for the shell";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalEnd,
    ::testing::Values(
        // Ended at once, the answer 100 ms on: the end waits for it and no longer.
        EndCase{"AnswerDuringTheEnd", 0ms, 100ms, 60ms, 190ms},
        // Never answered: the end waits its 200 ms, then gives up.
        EndCase{"NoAnswerWhileOneCanCome", 0ms, -1ms, 190ms, 400ms},
        // Past the time for answers, a terminal that has said nothing is not waited for.
        EndCase{"NoAnswerInTime", 400ms, -1ms, 0ms, 100ms},
        // Answered in time: nothing is outstanding at the end.
        EndCase{"AnsweredBeforeTheEnd", 150ms, 20ms, 0ms, 100ms}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace whorls
