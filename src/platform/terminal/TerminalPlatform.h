#pragma once
#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/Platform.h"
#include "display/Result.h"
#include "platform/terminal/FirstFailure.h"
#include "platform/terminal/TerminalQuery.h"
#include "platform/terminal/TerminalTitle.h"
#include "platform/terminal/TerminalWriter.h"
#include "platform/terminal/pictures/TerminalPictures.h"

namespace whorls {

class ConsoleKeyboard;

// The picture in a text terminal, for machines without a desktop and sessions over SSH.
//  [x] page mode on the alternate screen, cursor hidden; the terminal put back on every way out
//  [x] the page as a kitty or sixel image where the terminal answers that it shows them, at
//      the largest whole scale that fits, on black the program paints; at most 30 a second
//  [x] else in upper half blocks, 24-bit colour when COLORTERM says so, else 16 colours, or in
//      braille dots where the terminal has too few cells for a half block per pixel
//  [x] text at most 60 frames a second, sending only the cells that changed; every frame in
//      synchronized output
//  [x] the terminal asked once what it can show, without waiting: text until it answers, the
//      answers never read as keys, and the end waits briefly for one still outstanding
//  [ ] no images through tmux or screen: they answer for themselves, and their passthrough is
//      not used
//  [x] writes never block: what the terminal has not taken yet is sent first, and frames are
//      skipped (never queued) meanwhile, so a slow link catches up with the current page
//  [x] redrawn at the new size after SIGWINCH, and whole after a job-control stop
//  [x] the speed and the keys in the terminal's title, the user's title put back at the end
class TerminalPlatform final : public Platform {
 public:
  // The backend on the terminal `outputFd`, or a message saying why that cannot show the
  // picture. `keyboard`, when the keys come from a terminal, is read at the polls and holds.
  static Result<std::unique_ptr<TerminalPlatform>> open(int outputFd, ConsoleKeyboard* keyboard);
  static Result<std::unique_ptr<TerminalPlatform>> open(sys::Stream output,
                                                        ConsoleKeyboard* keyboard) {
    return open(static_cast<int>(output.native()), keyboard);
  }
  // What the user should know about the picture chosen (a setting not understood), once.
  std::vector<std::string> takeNotices() { return std::move(notices_); }
  ~TerminalPlatform() override;
  TerminalPlatform(const TerminalPlatform&) = delete;
  TerminalPlatform& operator=(const TerminalPlatform&) = delete;

  void enterPageMode(const PageMemory& pages) override;
  void leavePageMode() override;
  UserRequest poll() override;
  UserRequest hold(Clock::time_point deadline) override;
  UserRequest awaitInput(sys::Stream input) override;
  void showStatus(const ScreenStatus& status) override;

 private:
  TerminalPlatform(int outputFd, ColourMode mode, ConsoleKeyboard* keyboard, const int wakePipe[2],
                   const TerminalPictures::Settings& pictures, bool askTerminal,
                   TerminalTitleUse titleUse);

  // Waits until `deadline` or until `inputFd` (if not -1) can be read, taking in whatever
  // happens meanwhile.
  void waitUntil(Clock::time_point deadline, int inputFd);
  // Whether the terminal has gone: its keyboard hung up, or it takes no more output.
  bool terminalGone() const;
  void takeIn(Clock::time_point now);
  void takeSignals();
  bool frameWanted() const;
  void drawFrame(Clock::time_point now);
  void sendPending();
  void setUpScreen();
  void stopForJobControl();
  void querySize();
  void choosePicture();
  void takeReply(const TerminalReply& reply);
  void waitForLastAnswer();
  void putTitle();
  void append(std::string_view bytes);

  int fd_;
  ConsoleKeyboard* keyboard_;
  int wakePipe_[2];
  const PageMemory* pages_ = nullptr;
  bool active_ = false;
  struct sigaction savedResize_ {};
  struct sigaction savedContinue_ {};
  struct sigaction savedStop_ {};

  bool askTerminal_;
  TerminalTitleUse titleUse_;
  std::optional<ScreenStatus> status_;  // what the title says, once told
  bool titlePushed_ = false;            // the user's title is on the stack, to be put back
  // What puts the terminal back on every way out, before and after images were sent.
  std::string leaveScreen_;
  std::string leaveScreenAfterImages_;
  std::vector<std::string> notices_;
  TerminalQuery query_;
  TerminalSize terminal_;
  CellPixels ioctlCell_;  // from the terminal's size in pixels, 0 when it gives none
  bool asked_ = false;
  bool imagesSent_ = false;
  FirstFailure failure_;

  PageMemory::Page drawnPage_{};  // the page as the last frame drew it
  bool wholeFrameDue_ = true;
  bool outputBroken_ = false;
  Clock::time_point nextFrame_{};
  // Bytes the terminal has not taken yet: pending_[sent_, pending_.size()).
  std::vector<char> pending_;
  std::size_t sent_ = 0;
  ByteSink sink_;
  TerminalPictures pictures_;
  PictureOutput* picture_ = nullptr;  // the one chosen, once the page mode has begun
};

}  // namespace whorls
