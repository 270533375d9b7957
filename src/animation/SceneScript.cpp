#include "animation/Animation.h"
#include "animation/Constants.h"

namespace whorls {

using namespace constants;

namespace {
// The program's pi is not the true one, and every angle of the drawing is made with it.
constexpr Single kProgramPi = Single::fromBits(0x40490F4F);  // 3.1415593

struct Segment {
  float startX, startY, endX, endY;
};

// The four spindles of the cross through (300, 200): two come in from beyond the left and
// right edges, two leave through the top and the bottom.
constexpr Segment kWhorlSegments[] = {
    {-300.0f, 200.0f, 300.0f, 200.0f},
    {900.0f, 200.0f, 300.0f, 200.0f},
    {300.0f, 200.0f, 300.0f, 800.0f},
    {300.0f, 200.0f, 300.0f, -600.0f},
};
}  // namespace

void Animation::startUp() {
  SceneState& s = state_;
  display_.printLine("1");
  s.holdCount = Single(23.0f);
  s.pi = kProgramPi;

  display_.clearDrawPage();  // still on the text screen: wipes the "1" at once
  display_.selectPages(1, 0);
  display_.clearDrawPage();
  display_.setForeground(7);
  display_.setWorldWindow(0.0f, 1.0f, 600.0f, 400.0f);
  display_.clearDrawPage();

  s.sceneSize = Single(400.0f);
  s.halfSize = s.sceneSize / kTwo;
  s.segmentStartX = Single(kWhorlSegments[0].startX);
  s.segmentStartY = Single(kWhorlSegments[0].startY);
  s.segmentEndX = Single(kWhorlSegments[0].endX);
  s.segmentEndY = Single(kWhorlSegments[0].endY);
  s.whorlGrowth = kTwo;
  s.whorlAmplitude = s.sceneSize / kTwo;
  s.armPoints = kFour;
  s.curlBase = kZero;
  s.ringStep = kTwo;
  s.ringBaseAngle = s.pi / Single(20.0f);
  s.ringSectors = kTwo;
  s.ringDivisions = kTwo;
}

Flow Animation::drawScript() {
  SceneState& s = state_;
  for (const Segment& segment : kWhorlSegments) {
    s.segmentStartX = Single(segment.startX);
    s.segmentStartY = Single(segment.startY);
    s.segmentEndX = Single(segment.endX);
    s.segmentEndY = Single(segment.endY);
    if (drawSegmentWhorl() == Flow::Abandon) return Flow::Abandon;
  }
  s.ringCenterX = Single(300.0f);
  s.ringCenterY = Single(200.0f);
  return drawRingPattern();
}

void Animation::runScene() {
  startUp();
  // Whether the figure is complete or Enter cut the drawing short, the playback follows.
  (void)drawScript();
  playback();
}

}  // namespace whorls
