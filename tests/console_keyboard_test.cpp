/*
 * Sends a terminal's replies, mixed with ordinary typing, through a keyboard on a pseudo-terminal
 * and checks that the two are told apart. The test forks: the child writes one byte string to the
 * master end, reads it back through the slave end, and turns what it found into an exit status.
 * The parent only waits for that status and compares it, so a finding in the child has to be
 * expressed as an Outcome.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "display/KeyQueue.h"
#include "platform/terminal/keys/ConsoleKeyboard.h"

namespace whorls {
namespace {

// What the child process found; its exit status.
enum Outcome { kAsExpected = 0, kNoKeyboard, kWrongKeys, kWrongReplies, kTimedOut };

// The keyboard takes the terminal over and installs signal handlers, so it runs in a child of
// its own on a pseudo-terminal, the backend's side played by the child too.
int readRepliesAndKeys(int master, int slave) {
  KeyQueue queue;
  auto opened = ConsoleKeyboard::open(slave, queue);
  if (!opened.ok()) return kNoKeyboard;
  ConsoleKeyboard& keyboard = **opened;
  std::vector<TerminalReply> replies;
  keyboard.setReplySink([&replies](const TerminalReply& reply) { replies.push_back(reply); });
  keyboard.expectReplies(true);
  // Both keys touch a reply, with 'b' straight after the final c of the last one, so ending a
  // reply one byte early or late would change the keys.
  const std::string bytes = "a\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1b[?62;4cb";
  if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    return kTimedOut;
  }
  const auto giveUp = Clock::now() + std::chrono::seconds(5);
  // Each poll is limited to 100 ms, so the deadline is still checked when no byte arrives.
  while ((queue.size() < 2 || replies.size() < 3) && Clock::now() < giveUp) {
    pollfd watched{keyboard.fd(), POLLIN, 0};
    ::poll(&watched, 1, 100);
    keyboard.takeInput(Clock::now());
  }
  if (queue.size() < 2 || replies.size() < 3) return kTimedOut;
  const auto first = queue.take();
  const auto second = queue.take();
  if (!first || !second || first->key != KeyString::character('a') ||
      second->key != KeyString::character('b') || queue.size() != 0) {
    return kWrongKeys;
  }
  TerminalReply kitty{TerminalReply::Kind::KittyGraphics, true, false, 0, 0};
  // The report sends 16 before 8, while the reply holds 8 before 16.
  TerminalReply cell{TerminalReply::Kind::CellSize, false, false, 8, 16};
  TerminalReply attributes{TerminalReply::Kind::PrimaryAttributes, true, true, 0, 0};
  if (replies != std::vector<TerminalReply>{kitty, cell, attributes}) return kWrongReplies;
  return kAsExpected;
}

TEST(ConsoleKeyboard, HandsTheTerminalsRepliesToItsSinkAndKeysToTheQueue) {
#ifdef WHORLS_PROGRAM_PREFIX
  GTEST_SKIP() << "a forked test process hangs under the emulator; the native build runs it";
#endif
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // _exit skips the exit handlers and buffered output that fork copied from the test program.
  if (pid == 0) _exit(readRepliesAndKeys(master, slave));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  close(slave);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kAsExpected);
}

}  // namespace
}  // namespace whorls
