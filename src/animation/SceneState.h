#pragma once
#include "numeric/Single.h"

namespace whorls {

// Every numeric variable of the animation, program-wide, each a 32-bit float that starts at 0.
struct SceneState {
  // Scene parameters, set once by the start-up.
  Single pi;
  Single sceneSize;
  Single halfSize;
  Single whorlGrowth;
  Single whorlAmplitude;
  Single armPoints;
  Single curlBase;
  Single ringStep;
  Single ringSectors;
  Single ringDivisions;

  // Frame advance and playback.
  Single frameSlot;
  Single holdCount;

  // Segment whorl: the segment is set by the scene script before each call.
  Single segmentStartX;
  Single segmentStartY;
  Single segmentEndX;
  Single segmentEndY;
  Single curl;

  // Ring pattern.
  Single ringCenterX;
  Single ringCenterY;
  Single ringBaseAngle;
  Single ringRadius;
  Single outerDotCount;
  Single outerAngleStep;
  Single sectorSpan;
  Single ringDirection;
  Single sectorBaseAngle;
  Single phaseAngle;
  Single arcStep;
  Single arcOffset;
  // The ring pattern's loop counters live here too, like every other variable of the program.
  Single outerPass;
  Single outerDot;
  Single sectorIndex;
  Single divisionIndex;
};

}  // namespace whorls
