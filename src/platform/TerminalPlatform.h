#pragma once
#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "display/Platform.h"
#include "display/TerminalFrameEncoder.h"
#include "display/TerminalPicture.h"

namespace whorls {

class ConsoleKeyboard;

// The picture in a text terminal, for machines without a desktop and sessions over SSH.
//  - page mode on the alternate screen, cursor hidden; the terminal put back on every way out
//  - the page in upper half blocks, 24-bit colour when COLORTERM says so, else 16 colours
//  - a render thread at most 60 times a second, sending only the cells that changed
//  - redrawn at the new size after SIGWINCH, and whole after a job-control stop
class TerminalPlatform final : public Platform {
 public:
  ~TerminalPlatform() override;

  void enterPageMode(const PageMemory& pages) override;
  void leavePageMode() override;
  void waitSteps(long steps) override;

 private:
  friend std::unique_ptr<Platform> openTerminalPlatform(int, ConsoleKeyboard*, std::string&);
  TerminalPlatform(int outputFd, ColourMode mode, ConsoleKeyboard* keyboard, const int wakePipe[2]);

  void renderLoop();
  void setUpScreen();
  void stopForJobControl();
  TerminalSize querySize(TerminalSize otherwise) const;

  int fd_;
  ConsoleKeyboard* keyboard_;
  int wakePipe_[2];
  const PageMemory* pages_ = nullptr;
  bool active_ = false;
  std::thread renderer_;
  struct sigaction savedResize_ {};
  struct sigaction savedContinue_ {};
  struct sigaction savedStop_ {};

  // Render thread only, all set up before it starts.
  PageMemory::Page snapshot_{};
  CellGrid grid_;
  TerminalPicture picture_;
  ByteSink sink_;
  TerminalFrameEncoder encoder_;
  std::uint64_t drawnVersion_ = 0;
  bool outputLost_ = false;
};

// The terminal backend on `outputFd`, or nothing, with the reason in `problem`, when that is no
// terminal that can show the picture. `keyboard`, when the keys come from a terminal, is put back
// in raw mode after a stop.
std::unique_ptr<Platform> openTerminalPlatform(int outputFd, ConsoleKeyboard* keyboard,
                                               std::string& problem);

}  // namespace whorls
