#pragma once
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/Platform.h"
#include "display/Result.h"
#include "platform/terminal/FirstFailure.h"
#include "platform/terminal/TerminalWriter.h"
#include "platform/terminal/pictures/TerminalPictures.h"
#include "platform/windows-console/ConsoleKeys.h"

namespace whorls {

// The picture in the Windows console, in every form the terminal backend draws (half blocks,
// braille, and sixel where asked for), through the console's virtual terminal processing.
//  [x] page mode on the alternate screen, cursor hidden; the console's modes, code page and
//      screen put back on every way out (the end, the console's closing, a crash)
//  [x] 24-bit colour (every console with virtual terminal processing has it)
//  [x] redrawn at the new size after a WINDOW_BUFFER_SIZE_EVENT
//  [x] the speed and the keys in the console's title, the user's title put back at the end
//  [x] waits on the keyboard and a high-resolution timer, never busy
//  [ ] the console is not asked what it shows: images only when WHORLS_TERMINAL_PICTURE asks
class ConsolePlatform final : public Platform {
 public:
  // The backend on the console `output`, or a message saying why it cannot show the picture.
  static Result<std::unique_ptr<ConsolePlatform>> open(HANDLE output, ConsoleKeys* keys);
  static Result<std::unique_ptr<ConsolePlatform>> open(sys::Stream output, ConsoleKeys* keys) {
    return open(reinterpret_cast<HANDLE>(output.native()), keys);
  }
  std::vector<std::string> takeNotices() { return std::move(notices_); }
  ~ConsolePlatform() override;
  ConsolePlatform(const ConsolePlatform&) = delete;
  ConsolePlatform& operator=(const ConsolePlatform&) = delete;

  void enterPageMode(const PageMemory& pages) override;
  void leavePageMode() override;
  UserRequest poll() override;
  UserRequest hold(Clock::time_point deadline) override;
  UserRequest awaitInput(sys::Stream input) override;
  void showStatus(const ScreenStatus& status) override;

 private:
  ConsolePlatform(HANDLE output, DWORD mode, ConsoleKeys* keys,
                  const TerminalPictures::Settings& settings);

  void waitUntil(Clock::time_point deadline);
  void takeIn(Clock::time_point now);
  void querySize();
  void choosePicture();
  bool frameWanted() const;
  void drawFrame(Clock::time_point now);
  void write(std::string_view bytes);

  HANDLE output_;
  DWORD savedMode_;
  ConsoleKeys* keys_;
  const PageMemory* pages_ = nullptr;
  bool active_ = false;
  std::vector<std::string> notices_;
  FirstFailure failure_;
  std::vector<wchar_t> savedTitle_;
  TerminalSize terminal_;
  CellPixels cell_;
  PageMemory::Page drawnPage_{};
  bool wholeFrameDue_ = true;
  Clock::time_point nextFrame_{};
  ByteSink sink_;
  TerminalPictures pictures_;
  PictureOutput* picture_ = nullptr;
};

}  // namespace whorls
