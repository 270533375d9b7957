#pragma once
#include <array>
#include <cstdint>

#include "display/KeyQueue.h"
#include "display/Platform.h"

namespace whorls {

// What the page can read of the program (window.whorls): it is told whenever the program gives
// the browser its thread, which are the only moments that the page's scripts run.
struct WebStatus {
  long polls = 0;
  long holds = 0;
  double holdMilliseconds = 0;     // the length of the latest hold
  long playbackStartPoll = 0;      // the number of the poll just before the first hold
  double drawingMilliseconds = 0;  // from the first page selection to the first hold
  // Of the drawing: how often the browser got the thread, and for how long in all.
  long drawingHandBacks = 0;
  double drawingAwayMilliseconds = 0;
};

// The pages as a 320 x 200 image for the page's canvas, and the keys of its keydown events,
// in a browser, on the page's one thread. The program runs until it holds or has drawn for
// most of a display refresh, then hands the thread to the browser (under ASYNCIFY), which paints
// the latest page and delivers the keys typed meanwhile.
class WebPlatform final : public Platform {
 public:
  explicit WebPlatform(KeyQueue& keys);
  ~WebPlatform() override;
  WebPlatform(const WebPlatform&) = delete;
  WebPlatform& operator=(const WebPlatform&) = delete;

  void enterPageMode(const PageMemory& pages) override;
  void leavePageMode() override;
  UserRequest poll() override;
  UserRequest hold(Clock::time_point deadline) override;
  // Never called: a page has no redirected input.
  UserRequest awaitInput(sys::Stream input) override;
  UserRequest pause(Clock::time_point until) override;
  // Beside the picture, in the page's status line and its key line.
  void showStatus(const ScreenStatus& status) override;

  // At the browser's paint: puts the shown page into the page's image if it has changed
  // since the last time, and says whether it has.
  bool convertShownPage();

 private:
  void takeKeys();
  void yieldFor(int milliseconds);
  void yieldUntilPainted();
  void report();
  void show();

  KeyQueue& keys_;
  const PageMemory* pages_ = nullptr;
  PageMemory::Page presented_{};
  std::array<std::uint32_t, PageMemory::kPixels> rgba_{};
  bool shownOnce_ = false;
  Clock::time_point entered_{};
  Clock::time_point lastYield_{};
  WebStatus status_;
};

// A line for the page to show the user (and for the browser's console).
void showNotice(const char* text);

// Tells the page that the program has ended, with its exit status.
void notifyProgramEnd(int exitStatus);

}  // namespace whorls
