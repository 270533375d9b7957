/*
 * Sorts SDL events into flags for the owner to poll and key presses that wait in a small buffer
 * before they go to the queue. Apart from a press that finds the buffer full, only settle()
 * empties it, so it must be called again once deadline() has passed, or the last presses stay
 * here.
 */
#include "platform/window/WindowInput.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/window/WindowKeys.h"

namespace whorls {

void WindowInput::handle(const SDL_Event& event, Clock::time_point now) {
  switch (event.type) {
    case SDL_QUIT:
      endRequested_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          endRequested_ = true;
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          minimised_ = true;
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
          minimised_ = false;
          redraw_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          redraw_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN: {
      const WindowKeyAction action = windowKeyAction(event.key.keysym, event.key.repeat != 0);
      if (action.kind == WindowKeyAction::Kind::Queue) {
        // A seventeenth press first sends the sixteen before it to the queue, then opens a burst
        // with a start time of its own.
        if (burstSize_ == burst_.size()) flushBurst();
        if (burstSize_ == 0) burstStart_ = now;
        burst_[burstSize_++] = action.press;
        lastPress_ = now;
      }
      if (action.kind == WindowKeyAction::Kind::ToggleFullScreen) toggleFullScreen_ = true;
      break;
    }
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      redraw_ = true;
      break;
    default:
      break;
  }
}

Clock::time_point WindowInput::deadline() const {
  if (burstSize_ == 0) return Clock::time_point::max();
  // Each press moves the first limit but not the second: with presses every 4 ms from 0 to 24, the
  // gap alone would end the burst at 29 ms, and its start holds it to 25.
  return std::min(lastPress_ + kBurstGap, burstStart_ + kLongestBurst);
}

void WindowInput::settle(Clock::time_point now) {
  if (burstSize_ > 0 && now >= deadline()) flushBurst();
}

void WindowInput::flushBurst() {
  for (std::size_t i = 0; i < burstSize_; ++i)
    keys_.push(burst_[i]);
  burstSize_ = 0;
}

}  // namespace whorls
