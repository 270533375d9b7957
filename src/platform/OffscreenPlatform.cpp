/*
 * Holds for steps times kHoldStep, or returns at once under Pace::Immediate.
 */
#include "platform/OffscreenPlatform.h"

#include <thread>

#include "display/Display.h"

namespace whorls {

void OffscreenPlatform::waitSteps(long steps) {
  if (pace_ == Pace::Immediate) return;
  std::this_thread::sleep_for(steps * kHoldStep);
}

}  // namespace whorls
