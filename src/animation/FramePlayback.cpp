#include "animation/Animation.h"
#include "animation/Constants.h"

namespace whorls {

using namespace constants;

namespace {
// frameSlot only ever holds the whole numbers 0 to 6, so rounding gives the slot itself.
void advanceSlot(Single& frameSlot) {
  frameSlot = frameSlot + kOne;
  if (frameSlot > kSix) frameSlot = kOne;
}
}  // namespace

int Animation::frameSlotPage() const {
  return static_cast<int>(toLong(state_.frameSlot));
}

Flow Animation::advanceFrame() {
  const int page = frameSlotPage();
  // The page put on screen is the one the next batch goes to. The very first advance makes
  // page 0 itself the drawing page, which is why batch 2 appears on screen and on no page
  // of the cycle.
  display_.selectPages(page, 0);
  display_.copyPage(page, 0);
  advanceSlot(state_.frameSlot);
  return display_.pollKey() == keys::kEnter ? Flow::Abandon : Flow::Continue;
}

void Animation::playback() {
  state_.frameSlot = kOne;
  for (;;) {
    display_.copyPage(frameSlotPage(), 0);
    holdFrame();
    advanceSlot(state_.frameSlot);
    // This poll, after the wait, is the one that sees Enter; keys pressed during a hold are
    // taken here, so an arrow or Esc pressed then is dropped.
    if (display_.pollKey() == keys::kEnter) display_.endProgram();
  }
}

long Animation::countDownSteps(Single holdCount) {
  // The test follows each subtraction, so there is always at least one step, and a
  // fractional holdCount rounds the number of steps up.
  Single counter = holdCount;
  long steps = 0;
  do {
    counter = counter - kOne;
    ++steps;
  } while (counter > kZero);
  return steps;
}

void Animation::holdFrame() {
  SceneState& s = state_;
  // The poll at the start of the hold is the one that sees the speed keys and Esc.
  const KeyString key = display_.pollKey();
  const KeyString second = key.secondCharacter();
  if (second == KeyString::character('K')) {
    // Doubling stops at the bound: past 2^24 a float count-down could never finish.
    const Extended doubled = s.holdCount * kTwo;
    if (doubled <= Extended(kMaxHoldCount)) s.holdCount = doubled;
  }
  if (second == KeyString::character('M')) s.holdCount = s.holdCount / kTwo;
  if (key == keys::kEsc) display_.endProgram();
  if (s.holdCount < kOne) s.holdCount = kOne;

  display_.holdSteps(countDownSteps(s.holdCount));
}

}  // namespace whorls
