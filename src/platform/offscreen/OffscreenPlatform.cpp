#include "platform/offscreen/OffscreenPlatform.h"

#include <algorithm>

namespace whorls {

namespace {

// A keyboard whose terminal went away without a SIGHUP reaching the program (it was no job of
// the terminal's session) leaves no one to end the program: it ends, rather than run for ever.
bool keyboardGone(const InputDevice* keyboard) {
  return keyboard != nullptr && !keyboard->stream().valid();
}

}  // namespace

UserRequest OffscreenPlatform::poll() {
  if (keyboard_) keyboard_->takeInput(Clock::now());
  return keyboardGone(keyboard_) ? UserRequest::End : UserRequest::None;
}

UserRequest OffscreenPlatform::hold(Clock::time_point deadline) {
  if (pace_ == Pace::Immediate) return UserRequest::None;
  return waitUntil(deadline);
}

UserRequest OffscreenPlatform::waitUntil(Clock::time_point deadline) {
  for (;;) {
    const auto now = Clock::now();
    if (keyboard_) keyboard_->takeInput(now);
    if (keyboardGone(keyboard_)) return UserRequest::End;
    if (now >= deadline) return UserRequest::None;
    const auto until = keyboard_ ? std::min(deadline, keyboard_->deadline()) : deadline;
    sys::waitForInput(keyboard_ ? keyboard_->stream() : sys::Stream(), until);
  }
}

UserRequest OffscreenPlatform::awaitInput(sys::Stream) {
  // Nothing to present and no other keys to take: the read itself may wait.
  return UserRequest::None;
}

}  // namespace whorls
