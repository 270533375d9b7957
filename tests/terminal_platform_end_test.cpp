// The terminal backend's way out, on a pseudo-terminal: what it writes at the end after images
// were shown (also when a continue set the screen up again meanwhile), and what it says when the
// terminal stopped taking the picture.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>

#include "display/KeyQueue.h"
#include "display/PageMemory.h"
#include "platform/terminal/TerminalPlatform.h"
#include "platform/terminal/keys/ConsoleKeyboard.h"

namespace whorls {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Event { None, Continued, TerminalClosed };

struct EndCase {
  const char* name;
  const char* picture;   // WHORLS_TERMINAL_PICTURE
  Event event;           // while the picture is up
  const char* inTheEnd;  // what the bytes from the end's CAN on must hold
  const char* said;      // what the line on standard error must hold; "" for no line
  friend void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }
};

// The backend takes the terminal over and installs signal handlers, so it runs in a child of its
// own; the parent plays the terminal and tells it through `go` when the first frame has come.
[[noreturn]] void runBackend(int slave, const EndCase& c, int go, int errors) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LANG", "C.UTF-8", 1);
  setenv("WHORLS_TERMINAL_PICTURE", c.picture, 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  // Inside tmux or screen the terminal is not asked about kitty graphics.
  unsetenv("TMUX");
  unsetenv("STY");
  dup2(errors, STDERR_FILENO);
  KeyQueue queue;
  auto keyboard = ConsoleKeyboard::open(slave, queue);
  if (!keyboard) _exit(2);
  auto platform = TerminalPlatform::open(slave, keyboard->get());
  if (!platform) _exit(3);
  static PageMemory pages;
  (*platform)->enterPageMode(pages);
  char byte = 0;
  // The parent has seen the first frame; the event has happened when it says so.
  while (::read(go, &byte, 1) != 1)
    (void)(*platform)->poll();
  // A continue sets the screen up again, and writes to a terminal that is gone.
  if (c.event != Event::None) raise(SIGCONT);
  const auto until = Clock::now() + 100ms;
  while (Clock::now() < until)
    (void)(*platform)->hold(until);
  (*platform)->leavePageMode();
  _exit(0);
}

class TerminalWayOut : public ::testing::TestWithParam<EndCase> {};

TEST_P(TerminalWayOut, PutsTheTerminalBackAndSaysWhatFailed) {
#ifdef WHORLS_PROGRAM_PREFIX
  GTEST_SKIP() << "a forked test process hangs under the emulator; the native build runs it";
#endif
  const EndCase& c = GetParam();
  int master = -1, slave = -1;
  winsize size{24, 80, 640, 384};  // cells of 8 x 16 pixels: room for an image at scale 1
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  int go[2], errors[2];
  ASSERT_EQ(pipe2(go, O_NONBLOCK), 0);
  ASSERT_EQ(pipe(errors), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(master);
    close(go[1]);
    close(errors[0]);
    runBackend(slave, c, go[0], errors[1]);
  }
  close(go[0]);
  close(errors[1]);
  close(slave);

  std::string output;
  bool told = false;
  for (const auto giveUp = Clock::now() + 20s; Clock::now() < giveUp;) {
    pollfd readable{master, POLLIN, 0};
    ::poll(&readable, 1, 10);
    char buffer[65536];
    const ssize_t n = (readable.revents & POLLIN) ? ::read(master, buffer, sizeof buffer) : 0;
    if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 || (readable.revents & POLLHUP)) break;  // the backend is gone
    // A frame has ended: the picture is up.
    if (!told && output.find("\x1b[?2026l") != std::string::npos) {
      told = true;
      if (c.event == Event::TerminalClosed) {
        close(master);
        master = -1;
      }
      ASSERT_EQ(::write(go[1], "g", 1), 1);
      if (master < 0) break;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string said;
  char buffer[1024];
  for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  if (master >= 0) close(master);
  close(go[1]);
  close(errors[0]);

  ASSERT_TRUE(told) << "no frame came";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (c.event != Event::TerminalClosed) {
    const std::size_t end = output.rfind('\x18');
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(output.find(c.inTheEnd, end), std::string::npos)
        << "the end wrote: " << ::testing::PrintToString(output.substr(end));
  }
  if (*c.said == '\0') {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_EQ(said.rfind("whorls: the terminal ", 0), 0u) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalWayOut,
    ::testing::Values(
        // Kitty's images stay above the text unless deleted; a sixel cut short is closed by ST.
        EndCase{"KittyImagesDeleted", "kitty", Event::None, "\x1b_Ga=d,d=A", ""},
        EndCase{"KittyImagesDeletedAfterAContinue", "kitty", Event::Continued, "\x1b_Ga=d,d=A", ""},
        EndCase{"SixelClosed", "sixel", Event::None, "\x18\x1b\\", ""},
        EndCase{"SixelClosedAfterAContinue", "sixel", Event::Continued, "\x18\x1b\\", ""},
        EndCase{"TextLeftPlainly", "halfblocks", Event::Continued, "\x18\x1b[?2026l", ""},
        // The terminal gone while the picture is up: the end says what failed, and why.
        EndCase{"TerminalGoneIsSaid", "halfblocks", Event::TerminalClosed, "",
                "(Input/output error)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace whorls
