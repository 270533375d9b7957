#include "platform/offscreen/OffscreenPlatform.h"

#include <poll.h>

#include <algorithm>

namespace whorls {

UserRequest OffscreenPlatform::poll() {
  if (keyboard_) keyboard_->takeInput(Clock::now());
  return UserRequest::None;
}

UserRequest OffscreenPlatform::hold(Clock::time_point deadline) {
  if (pace_ == Pace::Immediate) return UserRequest::None;
  return waitUntil(deadline);
}

UserRequest OffscreenPlatform::waitUntil(Clock::time_point deadline) {
  for (;;) {
    const auto now = Clock::now();
    if (keyboard_) keyboard_->takeInput(now);
    if (now >= deadline) return UserRequest::None;
    pollfd watched{keyboard_ ? keyboard_->fd() : -1, POLLIN, 0};
    const auto until = keyboard_ ? std::min(deadline, keyboard_->deadline()) : deadline;
    ::poll(&watched, 1, millisecondsUntil(until, now));
  }
}

UserRequest OffscreenPlatform::awaitInput(int fd) {
  // Nothing to present and no other keys to take: the read itself may wait.
  (void)fd;
  return UserRequest::None;
}

}  // namespace whorls
