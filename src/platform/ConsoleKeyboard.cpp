/*
 * Switches a terminal to raw mode and reads it on a background thread, which feeds the bytes to a
 * decoder whose callback pushes key presses into the queue. A pipe polled beside the terminal lets
 * the destructor wake and end that thread. The settings found at construction are kept, so raw
 * mode can be reapplied later.
 */
#include "platform/ConsoleKeyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/TerminalRestore.h"

namespace whorls {

ConsoleKeyboard::ConsoleKeyboard(int fd, KeyQueue& queue)
    : fd_(fd), queue_(queue), decoder_([this](KeyPress press) { queue_.push(press); }) {
  if (tcgetattr(fd_, &original_) == 0) {
    raw_ = original_;
    // Without ISIG, Ctrl-C arrives as byte 3 instead of raising a signal.
    raw_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    terminal_restore::saveSettings(fd_, original_);
    if (tcsetattr(fd_, TCSANOW, &raw_) == 0) {
      rawMode_ = true;
    } else {
      problem_ = std::strerror(errno);
    }
  } else {
    problem_ = std::strerror(errno);
  }
  if (pipe(wakePipe_) == 0) reader_ = std::thread([this] { readLoop(); });
}

ConsoleKeyboard::~ConsoleKeyboard() {
  if (reader_.joinable()) {
    // The byte ends a poll that may have no timeout; the pipe closes only after the join, since
    // the thread still polls it.
    const char stop = 0;
    (void)!::write(wakePipe_[1], &stop, 1);
    reader_.join();
  }
  for (int end : wakePipe_) {
    if (end >= 0) ::close(end);
  }
  terminal_restore::restoreNow();
}

void ConsoleKeyboard::reapplyRawMode() {
  if (!rawMode_) return;
  terminal_restore::saveSettings(fd_, original_);
  tcsetattr(fd_, TCSANOW, &raw_);
}

void ConsoleKeyboard::readLoop() {
  using Clock = TerminalKeyDecoder::Clock;
  pollfd watched[2] = {{fd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  for (;;) {
    int timeout = -1;
    if (decoder_.pending()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(decoder_.deadline() - Clock::now());
      // Rounding up turns 0.4 ms into 1, so poll does not spin at zero just before the deadline; a
      // passed deadline gives 0, as a negative timeout would wait forever.
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
    const int ready = ::poll(watched, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if (watched[0].revents & POLLIN) {
      unsigned char bytes[64];
      const ssize_t got = ::read(fd_, bytes, sizeof bytes);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return;  // the terminal went away
      const auto now = Clock::now();
      for (ssize_t i = 0; i < got; ++i)
        decoder_.feed(bytes[i], now);
      decoder_.endOfDelivery();
    } else if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return;
    }
    // Also reached when poll times out with no input, which is how a pending sequence meets its
    // deadline.
    decoder_.expire(Clock::now());
  }
}

}  // namespace whorls
