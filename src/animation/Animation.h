#pragma once
#include "animation/CountedLoop.h"
#include "animation/SceneState.h"
#include "display/AnimationDisplay.h"

namespace whorls {

// The whole animation: the start-up, the scene script with its two drawing routines, and the
// frame advance and playback that spread the figure over six pages and cycle them. It reaches
// the screen and the keyboard only through AnimationDisplay.
class Animation {
 public:
  // The slowest the playback gets: a left arrow that would raise holdCount above this is
  // ignored, so every hold ends (about a minute per frame at the step length the display uses).
  static constexpr float kMaxHoldCount = 23.0f * 512.0f;
  // The key polls of the whole drawing, one per batch: 2,472 for the four whorls, 589 for the
  // ring pattern. A screen that paces the drawing spreads its time over them.
  static constexpr long kDrawingBatches = 3061;

  explicit Animation(AnimationDisplay& display) : display_(display) {}

  [[noreturn]] void runScene();

  // The pieces of the scene, callable on their own once the start-up has run.
  void startUp();
  Flow drawSegmentWhorl();
  Flow drawRingPattern();
  Flow advanceFrame();
  [[noreturn]] void playback();
  void holdFrame();

  // The count-down steps one hold of `holdCount` makes: ceil(holdCount), and at least one.
  static long countDownSteps(Single holdCount);

  SceneState& state() { return state_; }
  const SceneState& state() const { return state_; }

 private:
  Flow drawScript();
  void drawRing();
  void drawRingArcs();
  // The next ring's radius, closing in and then, past the turn, opening out: true once the
  // rings have opened out to the outer circle.
  bool moveRing();
  void plotRingDot(Extended angle, Single radius);
  int frameSlotPage() const;

  AnimationDisplay& display_;
  SceneState state_;
};

}  // namespace whorls
