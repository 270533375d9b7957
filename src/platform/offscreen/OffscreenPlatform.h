#pragma once
#include "display/Platform.h"

namespace whorls {

// Pages without a picture: for machines with no screen to show them on, and for the capture
// tool, which wants the whole run at once and so does not wait either. Keys typed in the
// terminal the program was started from still come in, through `keyboard`.
class OffscreenPlatform final : public Platform {
 public:
  enum class Pace { RealTime, Immediate };
  explicit OffscreenPlatform(Pace pace, InputDevice* keyboard = nullptr)
      : pace_(pace), keyboard_(keyboard) {}

  void enterPageMode(const PageMemory&) override {}
  void leavePageMode() override {}
  UserRequest poll() override;
  UserRequest hold(Clock::time_point deadline) override;
  UserRequest awaitInput(sys::Stream input) override;
  // A paced drawing waits for real even in the capture, so that it shows what pacing changes.
  UserRequest pause(Clock::time_point until) override { return waitUntil(until); }

 private:
  UserRequest waitUntil(Clock::time_point deadline);

  Pace pace_;
  InputDevice* keyboard_;
};

}  // namespace whorls
