#include "animation/Animation.h"
#include "animation/Constants.h"
#include "animation/OwnFunction.h"

namespace whorls {

using namespace constants;

namespace {
constexpr int kRingColour = 12;
}

void Animation::plotRingDot(Extended angle, Single radius) {
  const SceneState& s = state_;
  // Product first, then the sum, in extended precision; each coordinate is stored before it
  // is plotted.
  const auto direction = sinCos(angle);
  const Single x = direction.cosine * radius + s.ringCenterX;
  const Single y = direction.sine * radius + s.ringCenterY;
  display_.plotPoint(x.value(), y.value(), kRingColour);
}

WHORLS_OWN_FUNCTION void Animation::drawRingArcs() {
  SceneState& s = state_;
  s.arcStep = s.sectorSpan / (kTwo * s.ringDivisions);
  s.arcOffset = kZero;
  countedLoop(s.divisionIndex, kZero, s.ringDivisions, [&] {
    // The angle is a sum of two fields, not rounded before sine and cosine see it.
    plotRingDot(s.sectorBaseAngle + s.arcOffset, s.ringRadius);
    plotRingDot(s.sectorBaseAngle - s.arcOffset, s.ringRadius);
    s.arcOffset = s.arcOffset + s.arcStep;
  });
}

Flow Animation::drawRingPattern() {
  SceneState& s = state_;
  s.ringRadius = s.halfSize + kRimInset;
  s.outerDotCount = (s.ringSectors * s.ringDivisions) * kTen;
  s.outerAngleStep = (kTwo * s.pi) / s.outerDotCount;

  // The outer circle, seven times over: seven batches on seven successive pages of the
  // six-page cycle, so every page gets it.
  const Flow outer = countedLoop(s.outerPass, kOne, kSeven, [&] {
    Single angle = kZero;  // accumulated, and rounded, one step at a time
    countedLoop(s.outerDot, kOne, s.outerDotCount, [&] {
      plotRingDot(angle, s.halfSize);
      angle = angle + s.outerAngleStep;
    });
    return advanceFrame();
  });
  if (outer == Flow::Abandon) return Flow::Abandon;

  s.sectorSpan = (kTwo * s.pi) / s.ringSectors;
  s.ringDirection = kOne;
  for (;;) {
    drawRing();
    if (advanceFrame() == Flow::Abandon) return Flow::Abandon;
    if (moveRing()) return Flow::Continue;
  }
}

WHORLS_OWN_FUNCTION void Animation::drawRing() {
  SceneState& s = state_;
  s.sectorBaseAngle = s.ringBaseAngle;
  countedLoop(s.sectorIndex, kOne, s.ringSectors, [&] {
    drawRingArcs();
    s.sectorBaseAngle = s.sectorBaseAngle + s.sectorSpan;
  });
}

WHORLS_OWN_FUNCTION bool Animation::moveRing() {
  SceneState& s = state_;
  if (s.ringDirection >= kZero) {
    s.phaseAngle = ((s.ringRadius + kRadiusNudge) / (kTwo * s.halfSize)) * s.pi;
    s.ringRadius = (s.ringRadius - abs(cos(s.phaseAngle)) * s.ringStep) - s.ringStep / kFifty;
    // The threshold is the unrounded product, just below 2 for a half size of 200.
    if (!(kTurnFraction * s.halfSize >= s.ringRadius)) return false;
    // The turn draws no ring of its own; the opening rings are turned against the closing.
    s.ringDirection = kMinusOne;
    s.ringBaseAngle = s.sectorSpan / (s.ringDivisions * kFour) + s.ringBaseAngle;
  }
  s.phaseAngle = ((s.ringRadius + kRadiusNudge) / (kTwo * s.halfSize)) * s.pi;
  s.ringRadius = (abs(cos(s.phaseAngle)) * s.ringStep + s.ringRadius) + s.ringStep / kFifty;
  return s.ringRadius >= s.halfSize;
}

}  // namespace whorls
