#pragma once
#include "display/Platform.h"

namespace whorls {

// Pages without a picture: for machines with no screen to show them on, and for the capture
// tool, which wants the whole run at once and so does not wait either.
class OffscreenPlatform final : public Platform {
 public:
  enum class Pace { RealTime, Immediate };
  explicit OffscreenPlatform(Pace pace) : pace_(pace) {}

  void enterPageMode(const PageMemory&) override {}
  void leavePageMode() override {}
  void waitSteps(long steps) override;

 private:
  Pace pace_;
};

}  // namespace whorls
