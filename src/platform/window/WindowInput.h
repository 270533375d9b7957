#pragma once
#include <array>
#include <cstddef>
#include <utility>

#include "display/KeyQueue.h"
#include "display/Platform.h"

union SDL_Event;

namespace whorls {

// The window's events as the program sees them: key presses for the queue, the close button,
// and what the picture needs (a redraw, a full-screen toggle, whether it is minimised).
class WindowInput {
 public:
  // Presses of a burst, a few milliseconds apart at most, reach the queue together: two quick
  // presses arrive from the display server a moment apart, and a playback poll in that moment
  // would take the first on its own and drop it.
  static constexpr auto kBurstGap = std::chrono::milliseconds(5);
  static constexpr auto kLongestBurst = std::chrono::milliseconds(25);

  explicit WindowInput(KeyQueue& keys) : keys_(keys) {}

  void handle(const SDL_Event& event, Clock::time_point now);
  // Queues a burst whose time is up.
  void settle(Clock::time_point now);
  // When settle() next has a burst to queue, or Clock::time_point::max().
  Clock::time_point deadline() const;

  bool endRequested() const { return endRequested_; }
  // The window is gone another way (another program destroyed it): the end as well.
  void windowLost() { endRequested_ = true; }
  bool minimised() const { return minimised_; }
  // Whether the picture must be drawn again although the page did not change; clears it.
  bool takeRedraw() { return std::exchange(redraw_, false); }
  // Whether Alt+Enter or F11 was pressed since the last call; clears it.
  bool takeFullScreenToggle() { return std::exchange(toggleFullScreen_, false); }

 private:
  void flushBurst();

  KeyQueue& keys_;
  std::array<KeyPress, 16> burst_{};
  std::size_t burstSize_ = 0;
  Clock::time_point burstStart_{};
  Clock::time_point lastPress_{};
  bool endRequested_ = false;
  bool minimised_ = false;
  bool redraw_ = true;
  bool toggleFullScreen_ = false;
};

}  // namespace whorls
