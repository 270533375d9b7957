/*
 * Puts a terminal into raw mode and turns what is typed there into key presses. open() saves the
 * settings and switches the mode before it builds the object, and the destructor restores them.
 * Each takeInput() feeds the waiting bytes to the decoder, whose sink pushes into the queue, then
 * settles what is overdue by deadline().
 */
#include "platform/terminal/keys/ConsoleKeyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/terminal/TerminalRestore.h"

namespace whorls {

Result<std::unique_ptr<ConsoleKeyboard>> ConsoleKeyboard::open(int fd, KeyQueue& queue) {
  termios original{};
  if (tcgetattr(fd, &original) != 0) {
    return Result<std::unique_ptr<ConsoleKeyboard>>::failure(
        std::string("the terminal's settings cannot be read (") + std::strerror(errno) + ")");
  }
  termios raw = original;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  // A read returns what has arrived and never waits, so a poll can never block on the keyboard.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  terminal_restore::saveSettings(fd, original);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    // Kept first, as the restore may overwrite errno before the message is built.
    const int error = errno;
    terminal_restore::restoreNow();
    return Result<std::unique_ptr<ConsoleKeyboard>>::failure(
        std::string("the terminal cannot be put in raw mode (") + std::strerror(error) + ")");
  }
  terminal_restore::handleJobControl(raw);
  return std::unique_ptr<ConsoleKeyboard>(new ConsoleKeyboard(fd, queue, original, raw));
}

ConsoleKeyboard::ConsoleKeyboard(int fd, KeyQueue& queue, const termios& original,
                                 const termios& raw)
    : fd_(fd),
      queue_(queue),
      decoder_([this](KeyPress press) { queue_.push(press); }),
      original_(original),
      raw_(raw) {}

ConsoleKeyboard::~ConsoleKeyboard() {
  terminal_restore::restoreNow();
}

Status ConsoleKeyboard::reapplyRawMode() {
  terminal_restore::saveSettings(fd_, original_);
  if (tcsetattr(fd_, TCSANOW, &raw_) != 0) {
    return Status::failure(std::string("the terminal cannot be put back in raw mode (") +
                           std::strerror(errno) + ")");
  }
  return {};
}

Clock::time_point ConsoleKeyboard::deadline() const {
  return decoder_.pending() ? decoder_.deadline() : Clock::time_point::max();
}

void ConsoleKeyboard::takeInput(Clock::time_point now) {
  while (!hungUp_) {
    pollfd watched{fd_, POLLIN, 0};
    if (::poll(&watched, 1, 0) <= 0) break;
    // POLLIN is tested first, so bytes still waiting at a hang-up are read before hungUp_ is set.
    if ((watched.revents & POLLIN) == 0) {
      hungUp_ = (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      break;
    }
    unsigned char bytes[256];
    const ssize_t got = ::read(fd_, bytes, sizeof bytes);
    if (got < 0) {
      if (errno != EINTR && errno != EAGAIN) hungUp_ = true;
      break;
    }
    if (got == 0) {
      hungUp_ = true;  // readable, yet nothing to read: the terminal is gone
      break;
    }
    for (ssize_t i = 0; i < got; ++i)
      decoder_.feed(bytes[i], now);
    // Marked after each read: the reads of one call share the same time, so only this mark parts
    // an Esc ending one read from an Esc starting the next.
    decoder_.endOfDelivery();
  }
  // Comes after the reads, so a late byte still joins its sequence: an Esc at 0 ms and a "[" read
  // at 80 ms stay together despite the 50 ms timeout.
  decoder_.expire(now);
}

}  // namespace whorls
