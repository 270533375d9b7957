#pragma once
#include <termios.h>

#include <string>
#include <thread>

#include "display/KeyQueue.h"
#include "display/TerminalKeyDecoder.h"

namespace whorls {

// The keyboard of the terminal the program was started from. For as long as it lives the
// terminal is in raw mode, with the signal keys off so that Ctrl-C arrives as the key 3, and a
// reader thread turns what is typed into key presses in the queue the polls take from.
class ConsoleKeyboard {
 public:
  ConsoleKeyboard(int fd, KeyQueue& queue);
  ~ConsoleKeyboard();
  ConsoleKeyboard(const ConsoleKeyboard&) = delete;
  ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;

  // False, with a reason, when the terminal refused raw mode; keys are then still read.
  bool rawMode() const { return rawMode_; }
  const std::string& problem() const { return problem_; }

  // Raw mode again, after the terminal was handed back (for instance across a job-control stop).
  void reapplyRawMode();

 private:
  void readLoop();

  int fd_;
  KeyQueue& queue_;
  TerminalKeyDecoder decoder_;
  termios original_{};
  termios raw_{};
  bool rawMode_ = false;
  std::string problem_;
  int wakePipe_[2] = {-1, -1};
  std::thread reader_;
};

}  // namespace whorls
