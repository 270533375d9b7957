#pragma once
#include <chrono>
#include <string_view>

#include "display/KeyString.h"

namespace whorls {

// How long one count-down step of a playback hold lasts. At the starting hold of 23 steps a
// frame lasts 115 ms, so the six-page cycle turns about 1.4 times a second.
inline constexpr std::chrono::milliseconds kHoldStep{5};

// Everything the animation asks of the display, and nothing more. Every call is synchronous.
// A call outside the operations' ranges is fatal ("Illegal function call"); endProgram and the
// end of redirected input leave by throwing ProgramEnd, which the program's entry catches.
class AnimationDisplay {
 public:
  virtual ~AnimationDisplay() = default;

  virtual void printLine(std::string_view text) = 0;
  virtual void clearDrawPage() = 0;
  virtual void selectPages(int drawPage, int shownPage) = 0;
  virtual void copyPage(int source, int destination) = 0;
  virtual void setForeground(int colour) = 0;
  virtual void setWorldWindow(float x1, float y1, float x2, float y2) = 0;
  virtual void plotPoint(float x, float y, int colour) = 0;
  virtual KeyString pollKey() = 0;
  // Holds the picture for the given number of count-down steps: a wait, never a spin.
  virtual void holdSteps(long steps) = 0;
  [[noreturn]] virtual void endProgram() = 0;
};

// How the program leaves: thrown once, at the very end, so that everything set up on the way
// in (raw terminal modes, windows) is taken down by its owner on the way out.
struct ProgramEnd {
  int exitStatus;
};

}  // namespace whorls
