#pragma once
#include <termios.h>

#include <memory>
#include <utility>

#include "display/KeyQueue.h"
#include "display/Platform.h"
#include "display/Result.h"
#include "platform/terminal/keys/TerminalKeyDecoder.h"

namespace whorls {

// The keyboard of the terminal the program was started from. For as long as it lives the
// terminal is in raw mode, with the signal keys off so that Ctrl-C arrives as the key 3 (and
// Ctrl-Z as 26), and whatever is typed becomes key presses in the queue the polls take from,
// read by the backend at the polls and holds.
class ConsoleKeyboard final : public InputDevice {
 public:
  // Raw mode on the terminal `fd`, or a message saying why it cannot be had.
  static Result<std::unique_ptr<ConsoleKeyboard>> open(int fd, KeyQueue& queue);
  static Result<std::unique_ptr<ConsoleKeyboard>> open(sys::Stream terminal, KeyQueue& queue) {
    return open(static_cast<int>(terminal.native()), queue);
  }
  ~ConsoleKeyboard() override;
  ConsoleKeyboard(const ConsoleKeyboard&) = delete;
  ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;

  // The terminal's descriptor, or -1 once it has hung up.
  int fd() const { return hungUp_ ? -1 : fd_; }
  sys::Stream stream() const override { return hungUp_ ? sys::Stream() : sys::Stream(fd_); }
  void takeInput(Clock::time_point now) override;
  Clock::time_point deadline() const override;

  // Raw mode again, after the terminal was handed back (for instance across a job-control stop).
  Status reapplyRawMode();

  // The terminal's replies to the backend's queries, handed over in takeInput() while they are
  // expected (see TerminalKeyDecoder); not to be called from within the sink.
  void setReplySink(TerminalKeyDecoder::ReplySink sink) { decoder_.setReplySink(std::move(sink)); }
  void expectReplies(bool expected) { decoder_.expectReplies(expected); }

 private:
  ConsoleKeyboard(int fd, KeyQueue& queue, const termios& original, const termios& raw);

  int fd_;
  KeyQueue& queue_;
  TerminalKeyDecoder decoder_;
  termios original_;
  termios raw_;
  bool hungUp_ = false;
};

}  // namespace whorls
