#pragma once
#include <windows.h>

#include <memory>

#include "display/KeyQueue.h"
#include "display/Platform.h"
#include "display/Result.h"

namespace whorls {

class ConsoleKeys;

// The picture in a window of its own, on Win32 and GDI alone.
//  [x] the page at 4:3 inside black at any size, sharp pixels (StretchDIBits of the 8-bit page
//      with the 16-colour palette, no smoothing), drawn only when the page changed, at most 60
//      times a second
//  [x] per-monitor DPI aware: opened at the largest whole multiple of 320 x 240 that fits the
//      monitor's work area in its own pixels, and kept sharp when moved to another monitor
//  [x] Alt+Enter and F11 switch full screen on the monitor it is on; the close button ends
//  [x] the speed and the keys in the title; the keys through the PC key table
//  [x] waits with MsgWaitForMultipleObjectsEx on the messages, the console's keys and a
//      high-resolution timer, never busy
//  [x] the figure's icon, the same as the X11 window's
class GdiWindowPlatform final : public Platform {
 public:
  // What the window is: one of its own, or the child that a screensaver draws into (the
  // settings dialog's preview), or full screen from the start, on every monitor.
  struct Options {
    HWND parent = nullptr;
    bool fullScreen = false;
    bool coverAllMonitors = false;
    // Keys and mouse movement end it, as a screensaver must.
    bool endOnInput = false;
  };
  // `keyboard`, when keys also come from the console, is read at the polls and holds.
  static Result<std::unique_ptr<GdiWindowPlatform>> open(KeyQueue& queue, ConsoleKeys* keyboard,
                                                         const Options& options);
  static Result<std::unique_ptr<GdiWindowPlatform>> open(KeyQueue& queue, ConsoleKeys* keyboard) {
    return open(queue, keyboard, Options{});
  }
  ~GdiWindowPlatform() override;
  GdiWindowPlatform(const GdiWindowPlatform&) = delete;
  GdiWindowPlatform& operator=(const GdiWindowPlatform&) = delete;

  void enterPageMode(const PageMemory& pages) override;
  void leavePageMode() override;
  UserRequest poll() override;
  UserRequest hold(Clock::time_point deadline) override;
  UserRequest awaitInput(sys::Stream input) override;
  void showStatus(const ScreenStatus& status) override;

 private:
  GdiWindowPlatform(KeyQueue& queue, ConsoleKeys* keyboard, const Options& options, HWND window);
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l);

  void pump(Clock::time_point now);
  void paint(HWND window);
  void key(WPARAM virtualKey, LPARAM flags);
  void toggleFullScreen();
  UserRequest request() const { return ended_ ? UserRequest::End : UserRequest::None; }

  KeyQueue& queue_;
  ConsoleKeys* keyboard_;
  Options options_;
  HWND window_;
  // With coverAllMonitors, the windows on the other monitors, each showing the page too.
  static constexpr int kMaxOthers = 15;
  HWND others_[kMaxOthers] = {};
  int otherCount_ = 0;
  const PageMemory* pages_ = nullptr;
  PageMemory::Page drawnPage_{};
  Clock::time_point nextPresent_{};
  bool ended_ = false;
  bool fullScreen_ = false;
  WINDOWPLACEMENT placement_{};
  LONG_PTR savedStyle_ = 0;
  POINT firstMouse_{};
  bool mouseSeen_ = false;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[16];
  } bitmap_{};
};

}  // namespace whorls
