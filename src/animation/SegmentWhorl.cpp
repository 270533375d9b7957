#include "animation/Animation.h"
#include "animation/Constants.h"
#include "animation/OwnFunction.h"

namespace whorls {

using namespace constants;

namespace {
constexpr int kWhorlColour = 9;
}

Flow Animation::drawSegmentWhorl() {
  SceneState& s = state_;
  s.curl = s.curlBase;
  const Single dx = s.segmentEndX - s.segmentStartX;
  const Single dy = s.segmentEndY - s.segmentStartY;
  const Single length = sqrt(dx * dx + dy * dy);

  // The direction of travel, from the stored dx and dy with exact tests against 0.
  Single theta;
  if (dx != kZero) {
    theta = atan(dy / dx);
    if (dx < kZero) theta = s.pi + theta;
    if (theta < kZero) theta = kTwo * s.pi + theta;
  } else {
    theta = s.pi / kTwo;
    if (dy < kZero) theta = s.pi / kTwo + s.pi;
  }

  Single t = kOne;
  Single amplitude, spacing, distance, dot, curlAngle, curlOffset, x, y, phase;

  // The sines and cosines of the directions that hold for a whole whorl or arm are taken once:
  // a pure function of the same bits, they are the same values at every dot.
  const auto travel = sinCos(theta);

  // One coordinate of a dot: the sum runs left to right in extended precision and is rounded
  // once, when stored.
  auto coordinate = [&](Extended along, Single start, Extended across, Extended bent)
                        WHORLS_OWN_FUNCTION_ELSE_INLINE -> Single {
    return along * t + start + across * distance + bent * curlOffset;
  };

  // One arm of dots at right angles to the segment, off to `side` of it; `bend` (+1 or -1)
  // turns the curl one way or the other. Neither angle is rounded before sine and cosine.
  auto plotArm = [&](Extended side, int bend) WHORLS_OWN_FUNCTION {
    const auto across = sinCos(side);
    spacing = amplitude / s.armPoints;
    distance = kZero;
    countedLoop(dot, kOne, s.armPoints, [&]() WHORLS_OWN_FUNCTION {
      curlAngle = (s.curl * distance) / amplitude;
      curlOffset = sin(curlAngle) * distance;
      const auto bent = sinCos(theta + bend * curlAngle);
      x = coordinate(travel.cosine, s.segmentStartX, across.cosine, bent.cosine);
      y = coordinate(travel.sine, s.segmentStartY, across.sine, bent.sine);
      display_.plotPoint(x.value(), y.value(), kWhorlColour);
      distance = distance + spacing;
    });
  };
  // Arm 1 lies on the right-hand side of the direction of travel, arm 2 on the left.
  const Extended rightHand = theta - s.pi / kTwo;
  const Extended leftHand = s.pi / kTwo + theta;

  // One batch: both arms at the position t.
  auto plotArms = [&]() WHORLS_OWN_FUNCTION {
    amplitude = sin((t * s.pi) / length) * s.whorlAmplitude;
    plotArm(rightHand, +1);
    plotArm(leftHand, -1);
  };
  // On to the next position: true when it is past the end of the segment.
  auto moveOn = [&]() WHORLS_OWN_FUNCTION {
    phase = (t * s.pi) / length;
    // The position that first passes the middle is still drawn with curlBase.
    if (t > length / kTwo) s.curl = s.curlBase * kMinusOne;
    t = abs(sin(phase)) * s.whorlGrowth + t + s.whorlGrowth / kTen;
    return t >= length;
  };

  for (;;) {
    plotArms();
    if (advanceFrame() == Flow::Abandon) return Flow::Abandon;
    if (moveOn()) return Flow::Continue;
  }
}

}  // namespace whorls
