#pragma once
#include <windows.h>

#include <memory>

#include "display/KeyQueue.h"
#include "display/Platform.h"
#include "display/Result.h"

namespace whorls {

// The Windows console's keyboard: its key events read with ReadConsoleInputW and put through the
// PC key table, Ctrl-C a key like the others (the console's own processing of it is off), and
// Ctrl-Break, which Windows always delivers as a signal, queued from the console's control
// handler. Its input mode is put back when it goes, and on a crash or the console's closing.
//  [x] typed-ahead keys kept: opened first thing, before anything can read them
//  [x] a key held down repeats as the console repeats it
//  [x] a change of the console's size noted for the picture
class ConsoleKeys final : public InputDevice {
 public:
  static Result<std::unique_ptr<ConsoleKeys>> open(HANDLE input, KeyQueue& queue);
  static Result<std::unique_ptr<ConsoleKeys>> open(sys::Stream input, KeyQueue& queue) {
    return open(reinterpret_cast<HANDLE>(input.native()), queue);
  }
  ~ConsoleKeys() override;
  ConsoleKeys(const ConsoleKeys&) = delete;
  ConsoleKeys& operator=(const ConsoleKeys&) = delete;

  sys::Stream stream() const override;
  void takeInput(Clock::time_point now) override;
  Clock::time_point deadline() const override { return Clock::time_point::max(); }

  // Signalled when the control handler queued something, so that a wait wakes for it.
  HANDLE wakeEvent() const { return wake_; }
  // Whether the console changed its size since the last call.
  bool takeResized();

 private:
  ConsoleKeys(HANDLE input, KeyQueue& queue, HANDLE wake);

  HANDLE input_;
  KeyQueue& queue_;
  HANDLE wake_;
  bool resized_ = false;
};

// Puts back the console's input and output modes and code page as they were at the start, and
// writes `leave` first where the output is the console. Safe to call more than once and from the
// control handler's thread; what it does is fixed before the picture starts (no allocation).
namespace console_restore {
void saveInput(HANDLE input, DWORD mode);
void saveOutput(HANDLE output, DWORD mode, UINT codePage, const char* leave);
void restore();
// Whether the program has a console window of its own, which nothing else uses: as when
// started from Explorer, not from a console.
bool consoleIsOwn();
// Lets that console go, and its window with it.
void letConsoleGo();
}  // namespace console_restore

}  // namespace whorls
