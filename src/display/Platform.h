#pragma once
#include <algorithm>
#include <chrono>

#include "display/PageMemory.h"
#include "display/ScreenStatus.h"
#include "system/Stream.h"

namespace whorls {

using Clock = std::chrono::steady_clock;

// What the user asked of the program itself, apart from keys: nothing, or its end (a window's
// close button). The display services end the program as endProgram does.
enum class UserRequest { None, End };

// A source of key presses on an input stream, such as the terminal the program was started
// from, which a backend watches alongside its own events while it waits.
class InputDevice {
 public:
  virtual ~InputDevice() = default;

  // The stream to wait on for input, or an invalid one once there is nothing left to read.
  virtual sys::Stream stream() const = 0;
  // Reads what has arrived without waiting, and queues the key presses it makes.
  virtual void takeInput(Clock::time_point now) = 0;
  // When takeInput must run again even if nothing arrives (a lone Esc to settle), or
  // Clock::time_point::max() when nothing is pending.
  virtual Clock::time_point deadline() const = 0;
};

// What a backend provides. The animation gives time away at two moments only, its key polls and
// its holds, and a backend is called at exactly those, always on the animation's own thread: it
// starts no thread, reads the pages only to present the shown page, and puts key presses in the
// queue it was given.
class Platform {
 public:
  virtual ~Platform() = default;

  // From now on the screen shows pages.shownPage() as it changes.
  virtual void enterPageMode(const PageMemory& pages) = 0;
  // The picture goes away; the console text screen is in view again. Called at most once.
  virtual void leavePageMode() = 0;

  // At every key poll: takes in what the user did and shows the shown page if a new frame is due
  // (at most once per display refresh). Never waits.
  virtual UserRequest poll() = 0;
  // A playback hold: waits until `deadline`, doing what poll() does as things happen. Returns
  // early, at once, when the user asks for the end.
  virtual UserRequest hold(Clock::time_point deadline) = 0;
  // Waits until `input` has something to read (or its end), doing what poll() does meanwhile.
  // Returns early when the user asks for the end.
  virtual UserRequest awaitInput(sys::Stream input) = 0;

  // A pause of a paced drawing: waits until `until` as a hold does, but is no playback hold.
  virtual UserRequest pause(Clock::time_point until) { return hold(until); }
  // What the screen says beside the picture: at the page mode's start, and at a hold whose
  // frame length differs from the last one's. A screen with nowhere to say it ignores it.
  virtual void showStatus(const ScreenStatus& /*status*/) {}
};

// Milliseconds for a timed wait (poll(), SDL_WaitEventTimeout) to reach `until`: rounded up, so
// that a wait never ends before its time, and -1 for no time limit.
inline int millisecondsUntil(Clock::time_point until, Clock::time_point now) {
  if (until == Clock::time_point::max()) return -1;
  if (until <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<decltype(left)>(left, 60'000));
}

}  // namespace whorls
